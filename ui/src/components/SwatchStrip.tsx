import { swatchColor } from "../palettes";
import type { Rgb } from "../types";

interface Props {
  colors: Rgb[];
  /** Largest number of swatches shown; the rest are counted as "+N". None shows every colour. */
  limit?: number;
  className: string;
  swatchClassName: string;
  moreClassName?: string;
}

/** A row of colour swatches, each painted in its colour. */
export default function SwatchStrip({ colors, limit, className, swatchClassName, moreClassName }: Props) {
  const shown = limit === undefined ? colors : colors.slice(0, limit);
  const hidden = colors.length - shown.length;
  return (
    <span className={className}>
      {shown.map((c, i) => (
        <span key={i} className={swatchClassName} style={{ backgroundColor: swatchColor(c) }} />
      ))}
      {hidden > 0 && <span className={moreClassName}>+{hidden}</span>}
    </span>
  );
}
