import { render, screen } from "@testing-library/react";
import App from "./App";

test("renders the page", () => {
  render(<App />);
  expect(screen.getByText("Tessary")).toBeInTheDocument();
});
