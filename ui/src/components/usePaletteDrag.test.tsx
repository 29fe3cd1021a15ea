import { act, fireEvent, render } from "@testing-library/react";
import { installFakeBridge } from "../test/fakeBridge";
import { settle } from "../test/helpers";
import type { UserPalette } from "../types";
import PaletteManagerDialog from "./PaletteManagerDialog";

// ---- Reordering by dragging, with item boxes laid out by hand ----

const five: UserPalette[] = ["a", "b", "c", "d", "e"].map((id) => ({ id, name: id.toUpperCase(), colors: [] }));

// Item i spans 100·i to 100·i + 80, so its middle lies at 100·i + 40.
function layOut(area: { top: number; bottom: number }) {
  document.querySelectorAll<HTMLElement>(".palette-manager-item").forEach((el, i) => {
    el.getBoundingClientRect = () => ({ top: i * 100, height: 80, bottom: i * 100 + 80 }) as DOMRect;
  });
  const content = document.querySelector<HTMLElement>(".palette-manager-content")!;
  content.getBoundingClientRect = () => ({ ...area, height: area.bottom - area.top }) as DOMRect;
  return content;
}

const captured = new Set<number>();
beforeEach(() => {
  captured.clear();
  Element.prototype.setPointerCapture = (id: number) => void captured.add(id);
  Element.prototype.hasPointerCapture = (id: number) => captured.has(id);
  Element.prototype.releasePointerCapture = (id: number) => void captured.delete(id);
});

async function renderManager() {
  installFakeBridge().handle("get_builtin_palettes", () => []);
  const props = {
    onClose: vi.fn(),
    onPalettesChange: vi.fn(),
    onOrderChange: vi.fn(),
    onBatchUpdate: vi.fn(),
  };
  render(<PaletteManagerDialog isOpen userPalettes={five} paletteOrder={[]} {...props} />);
  await act(settle);
  return props;
}

const handles = () => [...document.querySelectorAll<HTMLElement>(".palette-manager-drag-handle")];
const marked = () =>
  [...document.querySelectorAll(".palette-manager-item")].findIndex((e) => e.classList.contains("drag-over"));
const press = (index: number, y: number) =>
  fireEvent.pointerDown(handles()[index], { pointerId: 1, button: 0, clientY: y });
const move = (index: number, y: number) => fireEvent.pointerMove(handles()[index], { pointerId: 1, clientY: y });
const release = (index: number, y: number) => fireEvent.pointerUp(handles()[index], { pointerId: 1, clientY: y });

describe("dragging", () => {
  test.each([
    ["the third of five, to between the middles of the fourth and fifth", 2, 240, 390, 3, ["a", "b", "d", "c", "e"]],
    ["the fifth, to between the middles of the second and third", 4, 440, 190, 1, ["a", "e", "b", "c", "d"]],
    ["the first, a little", 0, 40, 45, 1, ["b", "a", "c", "d", "e"]],
    ["the third, a little", 2, 240, 236, 1, ["a", "c", "b", "d", "e"]],
  ])("%s marks the item whose place it takes and moves there", async (_, from, startY, endY, mark, order) => {
    const props = await renderManager();
    layOut({ top: -1000, bottom: 5000 });
    press(from, startY);
    expect(captured.has(1)).toBe(true);
    move(from, endY);
    const dragged = document.querySelectorAll<HTMLElement>(".palette-manager-item")[from];
    expect(dragged).toHaveClass("dragging");
    expect(dragged.style.transform).toBe(`translateY(${endY - startY}px)`);
    expect(marked()).toBe(mark);

    release(from, endY);
    expect(props.onOrderChange.mock.calls).toEqual([[order.map((id) => `user:${id}`)]]);
    expect(props.onBatchUpdate).not.toHaveBeenCalled();
    expect(props.onPalettesChange).not.toHaveBeenCalled();
    expect(captured.has(1)).toBe(false);
    expect(marked()).toBe(-1);
    expect(document.querySelector(".dragging")).toBeNull();
  });

  test("a press released without a move sends nothing", async () => {
    const props = await renderManager();
    layOut({ top: -1000, bottom: 5000 });
    press(1, 140);
    release(1, 140);
    expect(props.onOrderChange).not.toHaveBeenCalled();
    expect(captured.has(1)).toBe(false);
  });

  test.each(["pointerCancel", "lostPointerCapture"] as const)(
    "a pointer ended by %s ends the drag unchanged",
    async (how) => {
      const props = await renderManager();
      layOut({ top: -1000, bottom: 5000 });
      press(2, 240);
      move(2, 390);
      expect(marked()).toBe(3);
      fireEvent[how](handles()[2], { pointerId: 1 });
      expect(marked()).toBe(-1);
      expect(document.querySelector(".dragging")).toBeNull();
      expect(captured.has(1)).toBe(false);
      // A later release of that pointer changes nothing either.
      release(2, 390);
      expect(props.onOrderChange).not.toHaveBeenCalled();
    },
  );

  // Animation frames run by hand, each with the time it is drawn at.
  function manualFrames() {
    const pending = new Map<number, FrameRequestCallback>();
    let nextFrame = 1;
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
      pending.set(nextFrame, cb);
      return nextFrame++;
    });
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => void pending.delete(id));
    return {
      pending,
      /** Draws the next frame `ms` after the last. */
      run(ms: number) {
        now += ms;
        const due = [...pending.values()];
        pending.clear();
        due.forEach((cb) => cb(now));
      },
    };
  }

  test("near the edges of the content area it scrolls by its step every 1/60 s until moved back or released", async () => {
    const frames = manualFrames();
    await renderManager();
    const content = layOut({ top: 100, bottom: 400 });
    content.scrollTop = 500;
    press(1, 140);
    for (const [y, step] of [
      [125, -5], // 25 px inside the top band
      [40, -10], // 60 px above the area
      [375, 5], // 25 px inside the bottom band
      [250, 0], // back in the middle
    ]) {
      move(1, y);
      const at = content.scrollTop;
      frames.run(1000 / 60);
      frames.run(1000 / 60);
      expect([y, content.scrollTop - at]).toEqual([y, 2 * step]);
    }
    move(1, 40);
    release(1, 40);
    frames.run(1000 / 60);
    expect(frames.pending.size).toBe(0);
  });

  test.each([
    ["frames 1/6 s apart scroll ten steps each", 1000 / 6, -50],
    ["a frame 1 s late scrolls for 200 ms only", 1000, -60],
    ["frames 1/120 s apart scroll half a step each", 1000 / 120, -2.5],
  ])("%s", async (_, frameMs, perFrame) => {
    const frames = manualFrames();
    await renderManager();
    const content = layOut({ top: 100, bottom: 400 });
    content.scrollTop = 1000;
    press(1, 140);
    move(1, 125);
    frames.run(frameMs);
    frames.run(frameMs);
    expect(content.scrollTop).toBe(1000 + 2 * perFrame);
    // Another move in the band goes on from the last frame's time.
    move(1, 125);
    frames.run(frameMs);
    frames.run(frameMs);
    expect(content.scrollTop).toBe(1000 + 4 * perFrame);
  });
});
