interface Props {
  confirmLabel: string;
  /** The confirming button's look. */
  confirmKind: "primary" | "danger";
  onConfirm: () => void;
  onCancel: () => void;
}

/** The button row of a dialog that asks for a decision: "キャンセル", then the confirming button. */
export default function CancelConfirmButtons({ confirmLabel, confirmKind, onConfirm, onCancel }: Props) {
  return (
    <div className="dialog-buttons">
      <button type="button" className="dialog-button dialog-button-secondary" onClick={onCancel}>
        キャンセル
      </button>
      <button type="button" className={`dialog-button dialog-button-${confirmKind}`} onClick={onConfirm}>
        {confirmLabel}
      </button>
    </div>
  );
}
