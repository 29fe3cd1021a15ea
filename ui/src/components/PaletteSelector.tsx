import type { UserPalette } from "../types";

export interface PaletteSelectorProps {
  selectedPaletteId: string | null;
  userPalettes: UserPalette[];
  paletteOrder: string[];
  onPaletteSelect: (id: string | null) => void;
  onOpenManager: () => void;
}

const COLLAPSED_SWATCH_LIMIT = 8;

/** The palette row, closed: the chosen palette and the manager button. The open list is still to come. */
export default function PaletteSelector({ selectedPaletteId, userPalettes, onOpenManager }: PaletteSelectorProps) {
  const userId = selectedPaletteId?.startsWith("user:") ? selectedPaletteId.slice(5) : null;
  const chosen = userId === null ? undefined : userPalettes.find((p) => p.id === userId);
  const name = selectedPaletteId === null ? "パレットなし（自動生成）" : (chosen?.name ?? selectedPaletteId);
  const colors = chosen?.colors ?? [];
  return (
    <div className="palette-selector collapsed">
      <div className="palette-selector-header">
        <button type="button" className="palette-selector-toggle">
          <span className="palette-toggle-icon">▶</span>
          <h2 className="palette-selector-title">カラーパレット</h2>
          <span className="palette-selector-current">
            <span className="palette-current-name">{name}</span>
            {colors.length > 0 && (
              <span className="palette-current-colors">
                {colors.slice(0, COLLAPSED_SWATCH_LIMIT).map(([r, g, b], i) => (
                  <span
                    key={i}
                    className="palette-color-swatch-mini"
                    style={{ backgroundColor: `rgb(${r}, ${g}, ${b})` }}
                  />
                ))}
                {colors.length > COLLAPSED_SWATCH_LIMIT && (
                  <span className="palette-current-more">+{colors.length - COLLAPSED_SWATCH_LIMIT}</span>
                )}
              </span>
            )}
          </span>
        </button>
        <button type="button" className="palette-manager-button" onClick={onOpenManager}>
          パレット管理
        </button>
      </div>
    </div>
  );
}
