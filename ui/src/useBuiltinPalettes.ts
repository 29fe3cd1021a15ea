import { useEffect, useRef, useState } from "react";
import { loadBuiltinPalettes } from "./palettes";
import type { Palette } from "./types";

/**
 * The built-in palettes, asked for once when the component mounts: they do not change while the
 * program runs. Empty until the answer arrives, and after a rejection (written to the console).
 */
export function useBuiltinPalettes(): Palette[] {
  const [builtinPalettes, setBuiltinPalettes] = useState<Palette[]>([]);
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    void loadBuiltinPalettes().then((list) => list && setBuiltinPalettes(list));
  }, []);
  return builtinPalettes;
}
