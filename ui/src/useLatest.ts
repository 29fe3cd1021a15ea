import { useLayoutEffect, useRef } from "react";

/**
 * A ref to `value` as of the last committed render, for code that runs later (event handlers,
 * timers, answers of commands, window events) and must see the props as they are by then.
 */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
