interface Props {
  isOpen: boolean;
  onClose: () => void;
}

/** Usage help. The sections of the help text are still to be written. */
export default function HelpDialog({ isOpen, onClose }: Props) {
  if (!isOpen) return null;
  return (
    <div className="dialog-overlay" onClick={onClose}>
      <div className="help-dialog" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <div className="help-dialog-header">
          <h2 className="help-dialog-title">Tessary の使い方</h2>
          <button type="button" className="help-dialog-close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="help-dialog-content">
          <p className="help-version">Tessary v1.0.0</p>
        </div>
      </div>
    </div>
  );
}
