import type { UserPalette } from "../types";

export interface PaletteSelectorProps {
  selectedPaletteId: string | null;
  userPalettes: UserPalette[];
  paletteOrder: string[];
  onPaletteSelect: (id: string | null) => void;
  onOpenManager: () => void;
}

/** The palette row, collapsed. The palette list itself is still to come. */
export default function PaletteSelector({ selectedPaletteId, userPalettes, onOpenManager }: PaletteSelectorProps) {
  const userId = selectedPaletteId?.startsWith("user:") ? selectedPaletteId.slice(5) : null;
  const name =
    selectedPaletteId === null
      ? "なし（色数で自動生成）"
      : (userPalettes.find((p) => p.id === userId)?.name ?? selectedPaletteId);
  return (
    <div className="palette-selector collapsed">
      <div className="palette-selector-header">
        <div className="palette-selector-toggle">
          <span className="palette-selector-title">パレット</span>
          <span className="palette-selector-current">
            <span className="palette-current-name">{name}</span>
          </span>
        </div>
        <button type="button" className="palette-manager-button" onClick={onOpenManager}>
          パレット管理
        </button>
      </div>
    </div>
  );
}
