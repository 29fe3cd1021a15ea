import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import App from "./App";
import { BACKEND_DEFAULTS, FakeBridge, installFakeBridge } from "./test/fakeBridge";
import type { UserPalette } from "./types";
import { DEFAULT_SETTINGS, replayChanges, useSettings } from "./useSettings";

const storedPalette: UserPalette = { id: "11111111-1111-4111-8111-111111111111", name: "Stored", colors: [[1, 2, 3]] };

describe("loading the settings", () => {
  test("a first run shows the back end's defaults, not the page's own", async () => {
    installFakeBridge();
    render(<App />);
    expect(await screen.findByDisplayValue("4x")).toBeInTheDocument();
  });

  test("a stored dark theme switches the page after the loading text was shown in light", async () => {
    const fake = installFakeBridge().hold("load_settings");
    render(<App />);
    expect(screen.getByText("読み込み中...")).toBeInTheDocument();
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(document.querySelector(".convert-button")).toBeNull();
    await act(async () => fake.answer("load_settings", { ...BACKEND_DEFAULTS, theme: "dark" }));
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(screen.queryByText("読み込み中...")).toBeNull();
  });
});

describe("updateSettings", () => {
  test("changes made before a re-render accumulate and are saved in order", async () => {
    const fake = installFakeBridge();
    const { result } = renderHook(() => useSettings());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    act(() => {
      result.current.updateSettings({ paletteSize: 32 });
      result.current.updateSettings({ scaleFactor: 8 });
      result.current.updateSettings({ paletteSize: 33 });
    });
    const saved = fake.callsOf("save_settings").map((a) => a.settings as typeof DEFAULT_SETTINGS);
    expect(saved.map((s) => [s.paletteSize, s.scaleFactor])).toEqual([
      [32, 4],
      [32, 8],
      [33, 8],
    ]);
    expect(saved[2]).toEqual({ ...BACKEND_DEFAULTS, paletteSize: 33, scaleFactor: 8 });
    expect(result.current.settings.paletteSize).toBe(33);
  });

  test("each keystroke of the template sends one save with the whole text so far", async () => {
    const fake = installFakeBridge();
    render(<App />);
    await screen.findByDisplayValue("4x");
    const field = screen.getByPlaceholderText("{original}_{colors}");
    await userEvent.type(field, "_x");
    expect(
      fake.callsOf("save_settings").map((a) => (a.settings as { filenameTemplate: string }).filenameTemplate),
    ).toEqual(["{original}_{colors}_", "{original}_{colors}_x"]);
  });

  test("a rejected save keeps the change and is reported on the console", async () => {
    const fake = installFakeBridge().handle("save_settings", () => {
      throw "書き込みエラー";
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useSettings());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    await act(async () => result.current.updateSettings({ outputPath: "/out" }));
    expect(result.current.settings.outputPath).toBe("/out");
    expect(log).toHaveBeenCalledWith("設定の保存に失敗:", "書き込みエラー");
    expect(fake.callsOf("save_settings")).toHaveLength(1);
  });
});

describe("a rejected load does not let the page's defaults replace the stored record", () => {
  function rejectingLoad(): FakeBridge {
    const fake = installFakeBridge().hold("load_settings");
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    return fake;
  }

  test("the page runs on its own defaults and saves nothing while loading keeps failing", async () => {
    const fake = rejectingLoad();
    const { result } = renderHook(() => useSettings());
    await act(async () => fake.reject("load_settings", "IPC failure"));
    expect(console.error).toHaveBeenCalledWith("設定の読み込みに失敗:", "IPC failure");
    expect(result.current.isLoading).toBe(false);
    expect(result.current.settings).toEqual(DEFAULT_SETTINGS);

    await act(async () => result.current.updateSettings({ paletteSize: 8 }));
    expect(result.current.settings.paletteSize).toBe(8);
    expect(fake.callsOf("load_settings")).toHaveLength(2);
    await act(async () => fake.reject("load_settings", "IPC failure"));
    expect(fake.callsOf("save_settings")).toHaveLength(0);
  });

  test("once a later load answers, the changes made meanwhile are saved onto the stored record", async () => {
    const fake = rejectingLoad();
    const { result } = renderHook(() => useSettings());
    await act(async () => fake.reject("load_settings", "IPC failure"));

    const imported: UserPalette = { id: "22222222-2222-4222-8222-222222222222", name: "New", colors: [[9, 9, 9]] };
    act(() => {
      result.current.updateSettings({ theme: "dark" });
      result.current.updateSettings({
        userPalettes: [imported],
        selectedPaletteId: `user:${imported.id}`,
        paletteOrder: [`user:${imported.id}`],
      });
    });
    // One retry for both changes.
    expect(fake.callsOf("load_settings")).toHaveLength(2);
    expect(fake.callsOf("save_settings")).toHaveLength(0);

    await act(async () =>
      fake.answer("load_settings", {
        ...BACKEND_DEFAULTS,
        outputPath: "/stored",
        userPalettes: [storedPalette],
        paletteOrder: [`user:${storedPalette.id}`, "builtin:gameboy"],
      }),
    );
    const saves = fake.callsOf("save_settings");
    expect(saves).toHaveLength(1);
    expect(saves[0].settings).toEqual({
      ...BACKEND_DEFAULTS,
      outputPath: "/stored",
      theme: "dark",
      userPalettes: [storedPalette, imported],
      selectedPaletteId: `user:${imported.id}`,
      paletteOrder: [`user:${imported.id}`, `user:${storedPalette.id}`, "builtin:gameboy"],
    });
    expect(result.current.settings).toEqual(saves[0].settings);

    // From now on every change is saved as usual.
    await act(async () => result.current.updateSettings({ scaleFactor: 2 }));
    expect(fake.callsOf("save_settings")).toHaveLength(2);
  });

  test("palettes made and removed meanwhile are replayed as the user left them", async () => {
    const fake = rejectingLoad();
    const { result } = renderHook(() => useSettings());
    await act(async () => fake.reject("load_settings", "IPC failure"));

    const gone: UserPalette = { id: "33333333-3333-4333-8333-333333333333", name: "Gone", colors: [[1, 1, 1]] };
    const kept: UserPalette = { id: "44444444-4444-4444-8444-444444444444", name: "Kept", colors: [[2, 2, 2]] };
    const update = (partial: Partial<typeof DEFAULT_SETTINGS>) => act(() => result.current.updateSettings(partial));
    // A dropped file imported and selected, a palette created, the first one deleted again and the
    // second renamed; the hook holds every change until a load answers.
    update({ userPalettes: [gone], selectedPaletteId: `user:${gone.id}`, paletteOrder: [`user:${gone.id}`] });
    update({ userPalettes: [gone, kept], paletteOrder: [`user:${kept.id}`, `user:${gone.id}`] });
    update({ userPalettes: [kept], paletteOrder: [`user:${kept.id}`], selectedPaletteId: null });
    update({ userPalettes: [{ ...kept, name: "Renamed" }] });

    await act(async () =>
      fake.answer("load_settings", {
        ...BACKEND_DEFAULTS,
        userPalettes: [storedPalette],
        selectedPaletteId: `user:${storedPalette.id}`,
        paletteOrder: ["builtin:bgb", `user:${storedPalette.id}`],
      }),
    );
    const saves = fake.callsOf("save_settings");
    expect(saves).toHaveLength(1);
    expect(saves[0].settings).toEqual({
      ...BACKEND_DEFAULTS,
      userPalettes: [storedPalette, { ...kept, name: "Renamed" }],
      selectedPaletteId: null,
      paletteOrder: [`user:${kept.id}`, "builtin:bgb", `user:${storedPalette.id}`],
    });
  });
});

test("replayChanges replaces edited palettes by id and keeps stored ones", () => {
  const base = { ...DEFAULT_SETTINGS, userPalettes: [storedPalette], paletteOrder: ["user:a"] };
  const edited = { ...storedPalette, name: "Edited" };
  const record = replayChanges(base, [{ userPalettes: [edited] }, { paletteOrder: ["user:b", "user:a"] }]);
  expect(record.userPalettes).toEqual([edited]);
  expect(record.paletteOrder).toEqual(["user:b", "user:a"]);
});
