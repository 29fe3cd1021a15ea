import { useEffect, useState } from "react";

interface Props {
  value: number;
  duration?: number;
}

/** Counts up from 0 to `value` with a cubic ease-out. */
export default function AnimatedCounter({ value, duration = 500 }: Props) {
  const [shown, setShown] = useState(0);

  useEffect(() => {
    if (value === 0) {
      setShown(0);
      return;
    }
    setShown(0);
    const start = performance.now();
    let frame = 0;
    const tick = (now: number) => {
      const elapsed = now - start;
      const t = duration > 0 ? Math.min(elapsed / duration, 1) : 1;
      const eased = 1 - Math.pow(1 - t, 3);
      setShown(Math.round(value * eased));
      if (t < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [value, duration]);

  return <span className="animated-counter">{shown}</span>;
}
