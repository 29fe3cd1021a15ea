// Screenshot entry: the page on a fake back end, never part of the product build.
// Query: theme=light|dark, state=files|result|progress|error|paused|batch|help|tooltip, template=<text>.
import { createRoot } from "react-dom/client";
import App from "../src/App";
import "../src/index.css";
import { DRAG_DROP_EVENT } from "../src/bridge";
import { fileNameOf } from "../src/paths";
import { BACKEND_DEFAULTS, FakeBridge } from "../src/test/fakeBridge";

const q = new URLSearchParams(location.search);
const state = q.get("state") ?? "files";

function picture(seed: number): string {
  const c = document.createElement("canvas");
  c.width = c.height = 8;
  const g = c.getContext("2d")!;
  for (let y = 0; y < 8; y++)
    for (let x = 0; x < 8; x++) {
      g.fillStyle = `hsl(${(seed * 47 + x * 20 + y * 9) % 360} 70% ${40 + ((x + y) % 3) * 12}%)`;
      g.fillRect(x, y, 1, 1);
    }
  return c.toDataURL();
}

const paths = Array.from({ length: 9 }, (_, i) => `/home/user/pictures/sprite_${i + 1}.png`);
const fake = new FakeBridge()
  .handle("load_settings", () => ({
    ...BACKEND_DEFAULTS,
    theme: q.get("theme") ?? "light",
    outputPath: "/home/user/pixel-out",
    filenameTemplate: q.get("template") ?? "{original}_{colors}",
  }))
  .handle("save_settings", () => null)
  .handle("get_builtin_palettes", () => [])
  .handle("expand_paths", ({ paths }) => paths)
  .handle("get_image_info", ({ paths }) =>
    (paths as string[]).map((p, i) => ({
      id: `${p}_${i}`,
      name: fileNameOf(p),
      path: p,
      size: 1000,
      width: 64,
      height: 64,
      thumbnailUrl: "",
    })),
  )
  .handle("get_thumbnail", ({ path }) => picture(paths.indexOf(path as string)))
  .handle("pause_conversion", () => null)
  .handle("is_directory", ({ path }) => path === "/home/user/album")
  .handle("scan_folders_recursive", () =>
    [".", "2023", "2023/summer", "2024", "とっておき"].map((relativePath, i) => ({
      path: relativePath === "." ? "/home/user/album" : `/home/user/album/${relativePath}`,
      relativePath,
      name: fileNameOf(relativePath),
      imageCount: [4, 12, 7, 20, 3][i],
    })),
  );

if (state === "result") {
  fake.handle("convert_images", () => ({
    success: 7,
    failed: 2,
    skipped: 0,
    failureLogs: [
      { fileName: "sprite_3.png", reason: "画像エラー: invalid PNG signature" },
      { fileName: "sprite_8.png", reason: "入力エラー: 画像が小さすぎます (最小 3x3)" },
    ],
  }));
} else if (state === "error") {
  fake.handle("convert_images", () => {
    throw "出力フォルダを作成できません: Permission denied (os error 13)";
  });
}
window.__bridge = fake;

createRoot(document.getElementById("root")!).render(<App />);

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
(async () => {
  await wait(300);
  fake.emit(DRAG_DROP_EVENT, { paths, position: { x: 0, y: 0 } });
  await wait(300);
  const click = (sel: string, text?: string) =>
    Array.from(document.querySelectorAll<HTMLElement>(sel))
      .find((e) => !text || e.textContent === text)
      ?.click();
  if (["result", "progress", "error", "paused"].includes(state)) {
    click(".convert-button");
    await wait(100);
    fake.emit("conversion-progress", {
      current: 3,
      total: 9,
      currentFile:
        "sprite_4_with_a_rather_long_file_name_that_should_be_cut_off_at_the_end_because_it_does_not_fit_into_the_dialog_even_at_ninety_percent_of_the_window_width.png",
    });
    if (state === "paused") click(".dialog-button", "一時停止");
  }
  if (state === "batch") {
    click(".tab-button", "一括バッチ");
    await wait(100);
    fake.emit(DRAG_DROP_EVENT, { paths: ["/home/user/album"], position: { x: 0, y: 0 } });
    await wait(100);
    click(".batch-folder-path", "2023/summer");
  }
  if (state === "help") click(".help-button");
  if (state === "tooltip") {
    // Shows the hover-only tooltip of the template field.
    const style = document.createElement("style");
    style.textContent = ".template-help-tooltip{opacity:1!important;visibility:visible!important}";
    document.head.append(style);
  }
})();
