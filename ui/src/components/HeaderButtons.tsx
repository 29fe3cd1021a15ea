import { HelpIcon, MoonIcon, SunIcon } from "./icons";

export function HelpButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="help-button" title="ヘルプ" onClick={onClick}>
      <HelpIcon />
    </button>
  );
}

export function ThemeToggle({ theme, onToggle }: { theme: string; onToggle: () => void }) {
  const dark = theme === "dark";
  return (
    <button
      type="button"
      className="theme-toggle"
      title={dark ? "ライトモードに切り替え" : "ダークモードに切り替え"}
      onClick={onToggle}
    >
      {dark ? <SunIcon /> : <MoonIcon />}
    </button>
  );
}
