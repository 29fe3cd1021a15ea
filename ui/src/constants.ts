/** Lifetime of the short notes shown by the two input zones. */
export const NOTICE_DURATION_MS = 3000;
