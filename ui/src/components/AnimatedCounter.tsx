import { useEffect, useState } from "react";

interface Props {
  value: number;
  duration?: number;
}

/** A cubic ease-out over t from 0 to 1: fastest at the start, settling at 1. */
export function easeOutCubic(t: number): number {
  return 1 - Math.pow(1 - t, 3);
}

/** Counts up from 0 to `value` with a cubic ease-out. */
export default function AnimatedCounter({ value, duration = 500 }: Props) {
  const [shown, setShown] = useState(0);
  // Every new value or duration counts up from 0 again.
  const [counting, setCounting] = useState({ value, duration });
  if (counting.value !== value || counting.duration !== duration) {
    setCounting({ value, duration });
    setShown(0);
  }

  useEffect(() => {
    if (value === 0) return;
    const start = performance.now();
    let frame = 0;
    const tick = (now: number) => {
      // A frame's time stamp may lie slightly before the start noted above.
      const elapsed = Math.max(0, now - start);
      const t = duration > 0 ? Math.min(elapsed / duration, 1) : 1;
      const eased = easeOutCubic(t);
      setShown(Math.round(value * eased));
      if (t < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [value, duration]);

  return <span className="animated-counter">{shown}</span>;
}
