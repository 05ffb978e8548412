// A refusal whose message goes back to the client as the reply's "error".
export class RequestError extends Error {}
