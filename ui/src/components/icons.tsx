// Line icons drawn with the current text colour.

const stroke = {
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 2,
} as const;

export function SuccessIcon() {
  return (
    <svg className="dialog-icon success" viewBox="0 0 24 24" {...stroke}>
      <circle cx="12" cy="12" r="10" />
      <path d="M8 12l2.5 2.5L16 9" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function ErrorIcon() {
  return (
    <svg className="dialog-icon error" viewBox="0 0 24 24" {...stroke}>
      <circle cx="12" cy="12" r="10" />
      <path d="M15 9l-6 6M9 9l6 6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function ProcessingIcon() {
  return (
    <svg className="dialog-icon processing" viewBox="0 0 24 24" {...stroke}>
      <path
        d="M12 2v4M12 18v4M4.93 4.93l2.83 2.83M16.24 16.24l2.83 2.83M2 12h4M18 12h4M4.93 19.07l2.83-2.83M16.24 7.76l2.83-2.83"
        strokeLinecap="round"
      />
    </svg>
  );
}

const round = { ...stroke, strokeLinecap: "round", strokeLinejoin: "round" } as const;

export function DropZoneIcon() {
  return (
    <svg className="drop-zone-icon-svg" viewBox="0 0 48 48" {...round}>
      <rect x="6" y="10" width="36" height="28" rx="3" />
      <path d="M6 32l10-10 8 8 6-6 12 12" />
      <circle cx="32" cy="18" r="4" />
    </svg>
  );
}

export function FolderIcon() {
  return (
    <svg className="batch-drop-zone-icon-svg" viewBox="0 0 48 48" {...round}>
      <path d="M6 14V38c0 1.66 1.34 3 3 3h30c1.66 0 3-1.34 3-3V18c0-1.66-1.34-3-3-3H24l-4-4H9c-1.66 0-3 1.34-3 3z" />
      <path d="M6 14h14l4 4" />
    </svg>
  );
}

export function SunIcon() {
  return (
    <svg viewBox="0 0 24 24" {...round}>
      <circle cx="12" cy="12" r="5" />
      <line x1="12" y1="1" x2="12" y2="3" />
      <line x1="12" y1="21" x2="12" y2="23" />
      <line x1="4.22" y1="4.22" x2="5.64" y2="5.64" />
      <line x1="18.36" y1="18.36" x2="19.78" y2="19.78" />
      <line x1="1" y1="12" x2="3" y2="12" />
      <line x1="21" y1="12" x2="23" y2="12" />
      <line x1="4.22" y1="19.78" x2="5.64" y2="18.36" />
      <line x1="18.36" y1="5.64" x2="19.78" y2="4.22" />
    </svg>
  );
}

export function MoonIcon() {
  return (
    <svg viewBox="0 0 24 24" {...round}>
      <path d="M21 12.79A9 9 0 1 1 11.21 3 7 7 0 0 0 21 12.79z" />
    </svg>
  );
}

export function HelpIcon() {
  return (
    <svg viewBox="0 0 24 24" {...round}>
      <circle cx="12" cy="12" r="10" />
      <path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3" />
      <line x1="12" y1="17" x2="12.01" y2="17" />
    </svg>
  );
}
