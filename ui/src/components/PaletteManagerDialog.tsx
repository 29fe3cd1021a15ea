import type { UserPalette } from "../types";

export interface PaletteManagerDialogProps {
  isOpen: boolean;
  userPalettes: UserPalette[];
  paletteOrder: string[];
  onClose: () => void;
  onPalettesChange: (palettes: UserPalette[]) => void;
  onOrderChange: (order: string[]) => void;
  onBatchUpdate?: (palettes: UserPalette[], order: string[]) => void;
}

/** The palette manager's frame. Creating, editing and reordering palettes are still to come. */
export default function PaletteManagerDialog({ isOpen, userPalettes, onClose }: PaletteManagerDialogProps) {
  if (!isOpen) return null;
  return (
    <div className="dialog-overlay">
      <div className="dialog palette-manager-dialog" role="dialog" aria-modal="true">
        <div className="palette-manager-header">
          <h3 className="dialog-title">パレット管理</h3>
          <button type="button" className="dialog-close-button" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="palette-manager-content">
          <div className="palette-manager-list">
            {userPalettes.map((p) => (
              <div key={p.id} className="palette-manager-item">
                <div className="palette-manager-item-row1">
                  <span className="palette-manager-item-name">{p.name}</span>
                  <span className="palette-manager-item-count">{p.colors.length}色</span>
                </div>
              </div>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
