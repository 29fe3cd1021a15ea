import { useMemo, useState, type ReactNode } from "react";
import { buildPaletteList } from "../palettes";
import type { UserPalette } from "../types";
import { useBuiltinPalettes } from "../useBuiltinPalettes";
import SwatchStrip from "./SwatchStrip";

export interface PaletteSelectorProps {
  selectedPaletteId: string | null;
  userPalettes: UserPalette[];
  paletteOrder: string[];
  onPaletteSelect: (id: string | null) => void;
  onOpenManager: () => void;
}

export const COLLAPSED_SWATCH_LIMIT = 8;
export const LIST_SWATCH_LIMIT = 32;

const NO_PALETTE_NAME = "パレットなし（自動生成）";

/** The palette row: the chosen palette when closed, the whole palette list to choose from when open. */
export default function PaletteSelector({
  selectedPaletteId,
  userPalettes,
  paletteOrder,
  onPaletteSelect,
  onOpenManager,
}: PaletteSelectorProps) {
  const builtinPalettes = useBuiltinPalettes();
  const [isExpanded, setIsExpanded] = useState(false);

  const palettes = useMemo(
    () => buildPaletteList(builtinPalettes, userPalettes, paletteOrder),
    [builtinPalettes, userPalettes, paletteOrder],
  );
  const chosen = selectedPaletteId ? palettes.find((p) => p.id === selectedPaletteId) : undefined;

  const row = (key: string, checked: boolean, id: string | null, content: ReactNode) => (
    <label key={key} className={checked ? "palette-item selected" : "palette-item"}>
      <input type="radio" name="palette" checked={checked} onChange={() => onPaletteSelect(id)} />
      <div className="palette-item-content">{content}</div>
    </label>
  );

  return (
    <div className={`palette-selector ${isExpanded ? "expanded" : "collapsed"}`}>
      <div className="palette-selector-header">
        <button type="button" className="palette-selector-toggle" onClick={() => setIsExpanded((open) => !open)}>
          <span className={isExpanded ? "palette-toggle-icon expanded" : "palette-toggle-icon"}>▶</span>
          <h2 className="palette-selector-title">カラーパレット</h2>
          {!isExpanded && (
            <span className="palette-selector-current">
              <span className="palette-current-name">{chosen ? chosen.name : NO_PALETTE_NAME}</span>
              {chosen && (
                <SwatchStrip
                  colors={chosen.colors}
                  limit={COLLAPSED_SWATCH_LIMIT}
                  className="palette-current-colors"
                  swatchClassName="palette-color-swatch-mini"
                  moreClassName="palette-current-more"
                />
              )}
            </span>
          )}
        </button>
        <button type="button" className="palette-manager-button" onClick={onOpenManager}>
          パレット管理
        </button>
      </div>
      {isExpanded && (
        <div className="palette-list">
          {row(
            "",
            selectedPaletteId === null,
            null,
            <>
              <div className="palette-item-header">
                <span className="palette-item-name">{NO_PALETTE_NAME}</span>
              </div>
              <div className="palette-item-description">「色数」設定の数だけ色を生成</div>
            </>,
          )}
          {palettes.map((p, i) =>
            row(
              `${i}:${p.id}`,
              selectedPaletteId === p.id,
              p.id,
              <>
                <div className="palette-item-header">
                  <span className="palette-item-name">{p.name}</span>
                  <span className="palette-item-count">({p.colors.length}色)</span>
                </div>
                <SwatchStrip
                  colors={p.colors}
                  limit={LIST_SWATCH_LIMIT}
                  className="palette-colors"
                  swatchClassName="palette-color-swatch"
                  moreClassName="palette-colors-more"
                />
              </>,
            ),
          )}
        </div>
      )}
    </div>
  );
}
