import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DRAG_DROP_EVENT, DRAG_ENTER_EVENT, DRAG_LEAVE_EVENT } from "../bridge";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { dropOnWindow, settle, withImageCommands } from "../test/helpers";
import DropZone from "./DropZone";
import ImageThumbnail from "./ImageThumbnail";

async function renderZone(props: Partial<React.ComponentProps<typeof DropZone>> = {}) {
  const fake = withImageCommands(installFakeBridge());
  const onFilesAdded = vi.fn();
  const onPaletteImport = vi.fn(async () => true);
  render(<DropZone onFilesAdded={onFilesAdded} onPaletteImport={onPaletteImport} {...props} />);
  await waitFor(() => expect(fake.listenerCount(DRAG_DROP_EVENT)).toBe(1));
  return { fake, onFilesAdded, onPaletteImport };
}

const zone = () => document.querySelector(".drop-zone")!;
const NO_IMAGES = "対応している画像ファイルが見つかりませんでした (PNG, JPGのみ対応)";

describe("inputs", () => {
  test("images are expanded, described and handed over in the reply's order", async () => {
    const { fake, onFilesAdded } = await renderZone();
    fake.handle("expand_paths", () => ["/dir/a.png", "/b.jpg"]);
    await dropOnWindow(fake, ["/dir", "/b.jpg"]);
    expect(fake.callsOf("expand_paths")).toEqual([{ paths: ["/dir", "/b.jpg"] }]);
    expect(fake.callsOf("get_image_info")).toEqual([{ paths: ["/dir/a.png", "/b.jpg"] }]);
    expect(onFilesAdded.mock.calls.at(-1)![0].map((i: { path: string }) => i.path)).toEqual(["/dir/a.png", "/b.jpg"]);
  });

  test("only unsupported files show the no-image text; with a palette file they do not", async () => {
    const { fake, onPaletteImport } = await renderZone();
    await dropOnWindow(fake, ["/a.txt", "/b.gif"]);
    expect(screen.getByText(NO_IMAGES)).toHaveClass("drop-zone-error");
    expect(zone()).toHaveClass("error");

    await dropOnWindow(fake, ["/a.txt", "/C.PAL"]);
    expect(onPaletteImport).toHaveBeenCalledWith("/C.PAL");
    expect(fake.callsOf("expand_paths").at(-1)).toEqual({ paths: ["/a.txt"] });
    expect(screen.queryByText(NO_IMAGES)).toBeNull();
    expect(screen.getByText('パレット "C.PAL" をインポートしました')).toBeInTheDocument();
  });

  test("a rejected image lookup shows its text", async () => {
    const { fake } = await renderZone();
    fake.handle("get_image_info", () => {
      throw "ファイルサイズが大きすぎます: big.png";
    });
    await dropOnWindow(fake, ["/big.png"]);
    expect(screen.getByText("画像の読み込みに失敗しました: ファイルサイズが大きすぎます: big.png")).toBeInTheDocument();
  });

  test("a failed palette import shows the failure and the images of the input are still added", async () => {
    const onPaletteImport = vi.fn(async (path: string) => path !== "/bad.pal");
    const { fake, onFilesAdded } = await renderZone({ onPaletteImport });
    await dropOnWindow(fake, ["/bad.pal", "/good.pal", "/a.png"]);
    expect(onPaletteImport.mock.calls.map((c) => c[0])).toEqual(["/bad.pal", "/good.pal"]);
    expect(screen.getByText("パレットファイルの読み込みに失敗しました")).toBeInTheDocument();
    expect(screen.getByText('パレット "good.pal" をインポートしました')).toBeInTheDocument();
    expect(onFilesAdded).toHaveBeenCalledTimes(1);
  });

  test("the success text disappears 3000 ms after it was set", async () => {
    const { fake } = await renderZone();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await act(async () => {
      fake.emit(DRAG_DROP_EVENT, { paths: ["/p.pal"] });
    });
    expect(screen.getByText('パレット "p.pal" をインポートしました')).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(2999));
    expect(screen.queryByText(/をインポートしました/)).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByText(/をインポートしました/)).toBeNull();
  });
});

describe("window drag events", () => {
  test("an inactive zone ignores drops but clears its highlight", async () => {
    const { fake, onFilesAdded } = await renderZone({ isActive: false });
    await act(async () => fake.emit(DRAG_ENTER_EVENT, { paths: ["/a.png"], position: { x: 0, y: 0 } }));
    expect(zone()).not.toHaveClass("active");
    await dropOnWindow(fake, ["/a.png"]);
    expect(fake.callsOf("expand_paths")).toHaveLength(0);
    expect(onFilesAdded).not.toHaveBeenCalled();
  });

  test("enter highlights an active zone, leave clears it", async () => {
    const { fake } = await renderZone();
    await act(async () => fake.emit(DRAG_ENTER_EVENT, { paths: [], position: { x: 0, y: 0 } }));
    expect(zone()).toHaveClass("active");
    await act(async () => fake.emit(DRAG_LEAVE_EVENT, null));
    expect(zone()).not.toHaveClass("active");
  });

  test("a refused subscription is written to the console and clicks still work", async () => {
    const fake: FakeBridge = withImageCommands(installFakeBridge());
    fake.refuseListen.add(DRAG_DROP_EVENT);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handle("plugin:dialog|open", () => "/one.png");
    const onFilesAdded = vi.fn();
    render(<DropZone onFilesAdded={onFilesAdded} />);
    await waitFor(() => expect(log).toHaveBeenCalledWith("Failed to set up file drop listener:", expect.anything()));
    await userEvent.click(zone());
    await act(settle);
    expect(onFilesAdded).toHaveBeenCalledTimes(1);
  });
});

describe("open dialog", () => {
  test("asks for image files and takes a single answer as a list of one", async () => {
    const { fake } = await renderZone();
    fake.handle("plugin:dialog|open", () => "/one.png");
    await userEvent.click(zone());
    await act(settle);
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      {
        options: {
          multiple: true,
          directory: false,
          filters: [{ name: "画像ファイル", extensions: ["png", "jpg", "jpeg"] }],
        },
      },
    ]);
    expect(fake.callsOf("expand_paths")).toEqual([{ paths: ["/one.png"] }]);
  });

  test("a cancelled dialog leaves the texts shown", async () => {
    const { fake } = await renderZone();
    await dropOnWindow(fake, ["/a.txt"]);
    fake.handle("plugin:dialog|open", () => null);
    await userEvent.click(zone());
    await act(settle);
    expect(screen.getByText(NO_IMAGES)).toBeInTheDocument();
  });
});

describe("thumbnail", () => {
  const record = { id: "a.png_1", name: "a.png", path: "/a.png", size: 1, width: 1, height: 1, thumbnailUrl: "" };

  test("fetches its picture once and shows it", async () => {
    const fake = installFakeBridge().handle("get_thumbnail", () => "data:image/png;base64,AA==");
    render(<ImageThumbnail image={record} onDelete={() => {}} />);
    expect(screen.getByText("...")).toHaveClass("image-thumbnail-loading");
    expect(await screen.findByRole("img")).toHaveAttribute("src", "data:image/png;base64,AA==");
    expect(fake.callsOf("get_thumbnail")).toEqual([{ path: "/a.png" }]);
  });

  test("a refused picture leaves an image without source, named by the file", async () => {
    installFakeBridge().handle("get_thumbnail", () => {
      throw "decode failed";
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<ImageThumbnail image={record} onDelete={() => {}} />);
    const img = await screen.findByRole("img", { name: "a.png" });
    expect(img).not.toHaveAttribute("src");
    expect(log).toHaveBeenCalledWith("サムネイル取得失敗:", "decode failed");
  });
});
