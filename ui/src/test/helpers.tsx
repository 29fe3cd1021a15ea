import { act, render, screen, waitFor } from "@testing-library/react";
import App from "../App";
import { DRAG_DROP_EVENT } from "../bridge";
import { fileNameOf } from "../paths";
import type { ImageInfo } from "../types";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";

export function imageInfo(path: string, size = 100): ImageInfo {
  const name = fileNameOf(path);
  return { id: `${name}_${size}`, name, path, size, width: 8, height: 8, thumbnailUrl: "" };
}

/** A back end whose path expansion keeps image paths and whose image information answers records. */
export function withImageCommands(fake: FakeBridge, sizes: Record<string, number> = {}): FakeBridge {
  return fake
    .handle("expand_paths", ({ paths }) => (paths as string[]).filter((p) => /\.(png|jpe?g)$/i.test(p)))
    .handle("get_image_info", ({ paths }) => (paths as string[]).map((p) => imageInfo(p, sizes[p])));
}

/** Renders the page on a fake back end and waits until the settings have loaded. */
export async function renderApp(settings: Record<string, unknown> = {}) {
  const fake = withImageCommands(installFakeBridge(settings));
  render(<App />);
  await screen.findByText(/^変換 \(/);
  // Both input zones subscribe to the window's drops once they are on the page.
  await waitFor(() => expect(fake.listenerCount(DRAG_DROP_EVENT)).toBe(2));
  return fake;
}

/** Lets every answer that is already available reach the page. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Drops paths on the window, as the framework reports it. */
export async function dropOnWindow(fake: FakeBridge, paths: string[]) {
  await act(async () => {
    fake.emit(DRAG_DROP_EVENT, { paths, position: { x: 10, y: 10 } });
    await settle();
  });
}

export function convertButton(): HTMLButtonElement {
  return document.querySelector(".convert-button") as HTMLButtonElement;
}
