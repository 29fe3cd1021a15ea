import { useCallback, useEffect, useRef, useState } from "react";
import { onDragDrop, onDragEnter, onDragLeave } from "./bridge";
import { useLatest } from "./useLatest";

/**
 * Follows the window's drags for one input zone. The subscriptions are made once, when the zone is
 * mounted, and read `isActive` and `onPaths` as they are at the moment of each event: only an active
 * zone lights up on a drag entering the window and receives dropped paths, while every leave and every
 * drop clears the highlight, active or not. Answers the highlight and its setter, for the zone's own
 * page events.
 */
export function useWindowDrop(isActive: boolean, onPaths: (paths: string[]) => void, failurePrefix: string) {
  const [isDragOver, setIsDragOver] = useState(false);
  const latest = useLatest({ isActive, onPaths });
  const prefix = useRef(failurePrefix);

  useEffect(() => {
    let released = false;
    const stops: (() => void)[] = [];
    const keep = (p: Promise<() => void>) =>
      p.then((stop) => {
        if (released) stop();
        else stops.push(stop);
      });
    Promise.all([
      keep(
        onDragEnter(() => {
          if (latest.current.isActive) setIsDragOver(true);
        }),
      ),
      keep(onDragLeave(() => setIsDragOver(false))),
      keep(
        onDragDrop((paths) => {
          setIsDragOver(false);
          if (!latest.current.isActive) return;
          if (paths.length > 0) latest.current.onPaths(paths);
        }),
      ),
    ]).catch((e) => console.error(prefix.current, e));
    return () => {
      released = true;
      stops.forEach((stop) => stop());
    };
  }, [latest]);

  return [isDragOver, setIsDragOver] as const;
}

/**
 * Timers of short notices: each started timer runs on its own; those still pending when the zone is
 * removed are cleared with it.
 */
export function useNoticeTimers() {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);
  return useCallback((fire: () => void, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      fire();
    }, ms);
    timers.current.add(timer);
  }, []);
}
