// The organiser's optional reason for a change to scores travels only when one was given, so that a
// change without one is the same request as before the history existed.
export function withReason(params, reason) {
  const text = String(reason ?? '').trim();
  return text ? { ...params, reason: text } : params;
}
