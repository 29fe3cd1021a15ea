import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

afterEach(() => {
  cleanup();
  delete window.__bridge;
  document.documentElement.removeAttribute("data-theme");
  vi.restoreAllMocks();
  vi.useRealTimers();
});
