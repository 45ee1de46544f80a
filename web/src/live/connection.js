// One live connection to the server's "/grade" endpoint, shared by the big screen and the judge page.
// It keeps itself alive ("ping" every 30 s), notices a dead line, reconnects with backoff and tells its
// owner every time it is (re)opened, so that the page can sign in again and re-read the stage.
import { reactive } from 'vue';

export const PING_MS = 30000;
// Backoff steps after a drop; the last one repeats. A server restart is usually back within the first two.
export const BACKOFF_MS = [500, 1000, 2000, 4000, 8000];

export function liveUrl() {
  const secure = location.protocol === 'https:';
  return `${secure ? 'wss' : 'ws'}://${location.host}/grade`;
}

export const routeKey = (route) => (route ? `${route.class}/${route.type}` : '');

export class LiveConnection {
  constructor({ url = liveUrl(), pingMs = PING_MS, backoffMs = BACKOFF_MS, connectTimeoutMs = 10000 } = {}) {
    this.url = url;
    this.pingMs = pingMs;
    this.backoffMs = backoffMs;
    this.connectTimeoutMs = connectTimeoutMs;
    // status: idle | connecting | open | waiting (a reconnection is scheduled) | stopped
    this.state = reactive({ status: 'idle', attempts: 0, opens: 0, lastMessageAt: 0 });
    this.handlers = new Map();
    this.openHandlers = new Set();
    this.waiters = new Map();
    this.socket = null;
    this.retryTimer = null;
    this.pingTimer = null;
    this.stopped = false;
    // A phone that slept may hold a line that died meanwhile: check it at once on waking.
    this.onVisible = () => {
      if (document.visibilityState !== 'visible') return;
      if (this.state.status === 'open') this.keepAlive();
      else this.reconnectNow();
    };
    this.onOnline = () => this.reconnectNow();
  }

  get isOpen() {
    return this.state.status === 'open';
  }

  // Handlers by "Class/type" ("*" sees every JSON message; "text" sees bare texts other than "pong").
  on(key, fn) {
    if (!this.handlers.has(key)) this.handlers.set(key, new Set());
    this.handlers.get(key).add(fn);
    return () => this.handlers.get(key)?.delete(fn);
  }

  // Called on every open with {reconnected}: the first open and each one after a drop.
  onOpen(fn) {
    this.openHandlers.add(fn);
    return () => this.openHandlers.delete(fn);
  }

  start() {
    this.stopped = false;
    window.addEventListener('online', this.onOnline);
    document.addEventListener('visibilitychange', this.onVisible);
    this.connect();
  }

  stop() {
    this.stopped = true;
    window.removeEventListener('online', this.onOnline);
    document.removeEventListener('visibilitychange', this.onVisible);
    clearTimeout(this.retryTimer);
    clearInterval(this.pingTimer);
    this.failWaiters('连接已关闭');
    if (this.socket) {
      const s = this.socket;
      this.socket = null;
      s.onclose = s.onerror = s.onmessage = s.onopen = null;
      s.close();
    }
    this.state.status = 'stopped';
  }

  // beforeConnect(url), when set, is asked before each connection: it answers the URL to connect to (the
  // server may have been taken over by a standby), or null to wait and ask again.
  connect() {
    if (this.stopped) return;
    clearTimeout(this.retryTimer);
    this.state.status = 'connecting';
    if (!this.beforeConnect) return this.open();
    const asked = (this.asking = {});
    Promise.resolve()
      .then(() => this.beforeConnect(this.url))
      .catch(() => this.url)
      .then((url) => {
        if (this.stopped || asked !== this.asking) return;
        if (!url) return this.scheduleReconnect();
        this.url = url;
        this.open();
      });
  }

  open() {
    let socket;
    try {
      socket = new WebSocket(this.url);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    // A server that accepts the connection but never answers the handshake must not hold us forever.
    const handshake = setTimeout(() => {
      if (socket === this.socket && socket.readyState !== WebSocket.OPEN) this.drop();
    }, this.connectTimeoutMs);
    socket.onopen = () => {
      clearTimeout(handshake);
      if (socket !== this.socket) return;
      const reconnected = this.state.opens > 0;
      this.state.opens += 1;
      this.state.attempts = 0;
      this.state.status = 'open';
      this.state.lastMessageAt = Date.now();
      clearInterval(this.pingTimer);
      this.pingTimer = setInterval(() => this.keepAlive(), this.pingMs);
      for (const fn of [...this.openHandlers]) fn({ reconnected });
    };
    socket.onmessage = (event) => {
      if (socket !== this.socket) return;
      this.state.lastMessageAt = Date.now();
      this.dispatch(event.data);
    };
    socket.onclose = () => {
      clearTimeout(handshake);
      if (socket !== this.socket) return;
      this.socket = null;
      clearInterval(this.pingTimer);
      this.failWaiters('连接已断开');
      this.scheduleReconnect();
    };
    socket.onerror = () => {
      // onclose follows and schedules the retry.
    };
  }

  scheduleReconnect() {
    if (this.stopped) return;
    const step = this.backoffMs[Math.min(this.state.attempts, this.backoffMs.length - 1)];
    this.state.attempts += 1;
    this.state.status = 'waiting';
    // A little jitter keeps a room full of phones from knocking at the same instant.
    const delay = Math.round(step * (0.8 + Math.random() * 0.4));
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => this.connect(), delay);
  }

  // The phone woke up or came back on line: try at once instead of waiting out the backoff.
  reconnectNow() {
    if (this.stopped || this.state.status !== 'waiting') return;
    this.connect();
  }

  // "ping" keeps the server's idle timer from closing us; a line that has said nothing for two rounds
  // (not even "pong") is dead even if the browser has not noticed, so it is dropped and redialled.
  keepAlive() {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return;
    if (Date.now() - this.state.lastMessageAt > 2 * this.pingMs + Math.min(5000, this.pingMs)) {
      this.drop();
      return;
    }
    this.socket.send('ping');
  }

  // Closes the current line as if the network had dropped it; a reconnection follows.
  drop() {
    const s = this.socket;
    if (!s) return;
    this.socket = null;
    s.onclose = s.onerror = s.onmessage = s.onopen = null;
    s.close();
    clearInterval(this.pingTimer);
    this.failWaiters('连接已断开');
    this.scheduleReconnect();
  }

  dispatch(raw) {
    if (typeof raw !== 'string') return;
    if (raw === 'pong') return;
    let msg;
    try {
      msg = JSON.parse(raw);
    } catch {
      msg = null;
    }
    if (!msg || typeof msg !== 'object' || !msg.route) {
      for (const fn of this.handlers.get('text') || []) fn(raw);
      return;
    }
    const key = routeKey(msg.route);
    const queue = this.waiters.get(key);
    if (queue && queue.length) {
      const waiter = queue.shift();
      clearTimeout(waiter.timer);
      waiter.resolve(msg);
    }
    for (const fn of [...(this.handlers.get(key) || [])]) fn(msg);
    for (const fn of [...(this.handlers.get('*') || [])]) fn(msg);
  }

  // Sends one command; false when the line is down (nothing is queued for later).
  send(cls, type, params = {}) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(JSON.stringify({ route: { class: cls, type }, ...params }));
    return true;
  }

  // Sends a command and resolves with the next message on its route (the answer, success or not).
  request(cls, type, params = {}, { timeoutMs = 8000 } = {}) {
    return new Promise((resolve, reject) => {
      const key = `${cls}/${type}`;
      if (!this.send(cls, type, params)) {
        reject(new Error('未连接'));
        return;
      }
      const waiter = { resolve, reject, timer: 0 };
      waiter.timer = setTimeout(() => {
        const queue = this.waiters.get(key) || [];
        const at = queue.indexOf(waiter);
        if (at >= 0) queue.splice(at, 1);
        reject(new Error('服务器没有回答'));
      }, timeoutMs);
      if (!this.waiters.has(key)) this.waiters.set(key, []);
      this.waiters.get(key).push(waiter);
    });
  }

  failWaiters(text) {
    for (const queue of this.waiters.values()) {
      for (const waiter of queue.splice(0)) {
        clearTimeout(waiter.timer);
        waiter.reject(new Error(text));
      }
    }
  }
}

// The indicator's words for a connection state.
export function statusText(state) {
  switch (state.status) {
    case 'open':
      return '已连接';
    case 'connecting':
      return state.opens > 0 ? '正在重新连接…' : '正在连接…';
    case 'waiting':
      return `连接已断开，正在重试（第 ${state.attempts} 次）`;
    case 'stopped':
      return '已停止';
    default:
      return '未连接';
  }
}
