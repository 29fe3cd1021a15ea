import { act, render, screen } from "@testing-library/react";
import type { ComponentProps } from "react";
import AnimatedCounter from "./AnimatedCounter";
import ConversionDialog, { percentage } from "./ConversionDialog";

const noop = () => {};
const handlers = { onOpenFolder: noop, onPauseResume: noop, onCancel: noop, onClose: noop };
type Props = ComponentProps<typeof ConversionDialog>;
const idle: Props = { progress: null, result: null, isComplete: false, error: null, isPaused: false, ...handlers };
const result = { success: 3, failed: 1, skipped: 2, failureLogs: [{ fileName: "x.png", reason: "bad" }] };

test.each([
  [0, 0, 0],
  [0, 5, 0],
  [1, 8, 13],
  [2, 3, 67],
  [3, 10, 30],
  [23, 40, 58],
  [29, 200, 15],
  [10, 10, 100],
])("%i of %i is %i%%", (current, total, expected) => {
  expect(percentage({ current, total, currentFile: "" })).toBe(expected);
});

test("shows nothing without progress, result or error", () => {
  const { container } = render(<ConversionDialog {...idle} />);
  expect(container).toBeEmptyDOMElement();
});

test.each<[string, Partial<Props>, string]>([
  [
    "an error wins over a result and progress",
    { error: "失敗", isComplete: true, result, progress: { current: 1, total: 2, currentFile: "" } },
    "変換エラー",
  ],
  [
    "a result wins over progress",
    { isComplete: true, result, progress: { current: 1, total: 2, currentFile: "" } },
    "変換完了",
  ],
  ["progress alone shows the progress face", { progress: { current: 0, total: 0, currentFile: "" } }, "変換中"],
])("%s", (_, props, title) => {
  render(<ConversionDialog {...idle} {...props} />);
  expect(screen.getByRole("heading", { level: 3 })).toHaveTextContent(title);
});

test("the progress face of a batch run before its first event reads 0 / 0 (0%) and has no close button", () => {
  render(<ConversionDialog {...idle} progress={{ current: 0, total: 0, currentFile: "" }} />);
  expect(document.querySelector(".progress-count")).toHaveTextContent("0 / 0");
  expect(document.querySelector(".progress-percentage")).toHaveTextContent("(0%)");
  expect(document.querySelector(".progress-bar")).toHaveStyle({ width: "0%" });
  expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["一時停止", "キャンセル"]);
});

test("the counters count up and end on their exact values; zero shows at once", async () => {
  vi.useFakeTimers();
  render(<ConversionDialog {...idle} isComplete result={{ ...result, failed: 0 }} />);
  const counters = () => Array.from(document.querySelectorAll(".animated-counter")).map((c) => c.textContent);
  expect(counters()).toEqual(["0", "0", "0", "0"]);
  await act(async () => vi.advanceTimersByTime(300));
  const midway = counters();
  expect(Number(midway[0])).toBeGreaterThan(0);
  expect(Number(midway[0])).toBeLessThan(5);
  await act(async () => vi.advanceTimersByTime(600));
  expect(counters()).toEqual(["5", "3", "0", "2"]);
});

test("the result face lists every failure, and leaves the block out without failures", () => {
  const { rerender } = render(<ConversionDialog {...idle} isComplete result={result} />);
  expect(screen.getByText("失敗の詳細:")).toBeInTheDocument();
  expect(screen.getByText("x.png")).toHaveClass("failure-log-filename");
  expect(screen.getByText("bad")).toHaveClass("failure-log-reason");
  rerender(<ConversionDialog {...idle} isComplete result={{ success: 0, failed: 0, skipped: 0, failureLogs: [] }} />);
  expect(screen.queryByText("失敗の詳細:")).toBeNull();
});

test("a frame stamped just before the count started shows 0, not a negative number", () => {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
  const start = performance.now();
  render(<AnimatedCounter value={9} duration={600} />);
  act(() => frames.shift()!(start - 100));
  expect(document.querySelector(".animated-counter")).toHaveTextContent(/^0$/);
});

describe("the progress bar", () => {
  const bar = () => parseFloat((document.querySelector(".progress-bar") as HTMLElement).style.width);
  const at = (current: number): Props => ({ ...idle, progress: { current, total: 200, currentFile: "" } });

  test("moves to a new share gradually and ends exactly on it", async () => {
    vi.useFakeTimers();
    const { rerender } = render(<ConversionDialog {...at(0)} />);
    rerender(<ConversionDialog {...at(100)} />);
    await act(async () => vi.advanceTimersByTime(20));
    expect(bar()).toBeGreaterThan(0);
    expect(bar()).toBeLessThan(50);
    await act(async () => vi.advanceTimersByTime(300));
    expect(bar()).toBe(50);
  });

  test("keeps up with quick events while the web view draws no frame", async () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const { rerender } = render(<ConversionDialog {...at(0)} />);
    for (let n = 1; n <= 60; ++n) {
      vi.advanceTimersByTime(5);
      rerender(<ConversionDialog {...at(n)} />);
    }
    // 60 of 200 is 30 %; a bar that started its move afresh at every event would still be near 0.
    expect(bar()).toBeGreaterThan(15);
    expect(bar()).toBeLessThan(30);
    vi.advanceTimersByTime(300);
    rerender(<ConversionDialog {...at(60)} isPaused />);
    expect(bar()).toBe(30);
  });
});
