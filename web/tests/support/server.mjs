// Starts the real server from a temporary copy of the install directory, with its own data directory, on
// a port the system picks (port 0), read from its banner. Tests reach it at the machine's network address
// when it has one, as phones would.
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const distDir = resolve(process.env.GRADE_DIST_DIR || join(here, '../../../dist'));

export function networkAddress() {
  for (const list of Object.values(networkInterfaces())) {
    for (const a of list || []) if (a.family === 'IPv4' && !a.internal) return a.address;
  }
  return '127.0.0.1';
}

const listening = /is listening on port (\d+)\n/;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class GradeServer {
  // env: extra settings. By default this machine's network address, at which the tests open the pages as
  // a phone would, counts as the event PC too; the access tests set their own.
  static async start({ env = {} } = {}) {
    const server = new GradeServer();
    server.root = mkdtempSync(join(tmpdir(), 'grade-web-'));
    server.install = join(server.root, 'dist');
    cpSync(distDir, server.install, { recursive: true, filter: (src) => !src.includes(`${distDir}/runtime`) });
    server.appdata = join(server.root, 'appdata');
    server.port = 0;
    server.host = networkAddress();
    server.env = { GRADE_TRUSTED_ADDRESSES: `127.0.0.1,::1,${server.host}`, ...env };
    await server.launch();
    return server;
  }

  // Starts the process on this.port (0 at the first start) and resolves once its banner names the port:
  // the server prints it when it serves.
  async launch() {
    this.output = '';
    let banner = '';
    this.process = spawn(join(this.install, 'grade'), ['test', String(this.port)], {
      cwd: this.install,
      env: { ...process.env, APPDATA: this.appdata, ...this.env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const started = new Promise((ok) => {
      this.process.stdout.on('data', (chunk) => {
        if (banner === null) return;
        banner += chunk;
        const found = listening.exec(banner);
        if (found) {
          banner = null;
          ok(Number(found[1]));
        }
      });
    });
    const keep = (chunk) => {
      this.output = (this.output + chunk).slice(-20000);
    };
    this.process.stdout.on('data', keep);
    this.process.stderr.on('data', keep);
    const exited = new Promise((r) => this.process.once('exit', r));
    this.exited = exited;
    let timer;
    const late = new Promise((r) => {
      timer = setTimeout(() => r(0), 30000);
    });
    const port = await Promise.race([started, exited.then(() => 0), late]);
    clearTimeout(timer);
    if (!port) throw new Error(`server did not start:\n${this.output}`);
    this.port = port;
    this.origin = `http://${this.host}:${this.port}`;
  }

  // Kills the process the hard way, as a crash or a pulled plug would, and starts it again on the same
  // port and data directory (which fails if another process took the port in between).
  async restart() {
    this.process.kill('SIGKILL');
    await this.exited;
    await this.launch();
  }

  // The management API in plain mode (every parameter in the URL query); resolves to the reply envelope.
  async api(route, params = {}) {
    const query = new URLSearchParams(params).toString();
    const reply = await fetch(`${this.origin}/api/v1/manage/grade/${route}?${query}`, { method: 'POST' });
    return reply.json();
  }

  // The management API from a chosen local address (the event PC of a server that trusts only it), with
  // the connection bound to that address; resolves to the reply envelope.
  apiFrom(localAddress) {
    return (route, params = {}) => {
      const query = new URLSearchParams(params).toString();
      const path = `/api/v1/manage/grade/${route}?${query}`;
      return new Promise((resolve, reject) => {
        const req = request({ host: '127.0.0.1', port: this.port, localAddress, method: 'POST', path }, (res) => {
          let body = '';
          res.setEncoding('utf8');
          res.on('data', (chunk) => (body += chunk));
          res.on('end', () => {
            try {
              resolve(JSON.parse(body));
            } catch {
              reject(new Error(`${route}: ${res.statusCode} ${body}`));
            }
          });
        });
        req.on('error', reject);
        req.end();
      });
    };
  }

  async stop() {
    if (this.process && this.process.exitCode === null) {
      this.process.kill('SIGTERM');
      await Promise.race([this.exited, sleep(3000)]);
      if (this.process.exitCode === null) this.process.kill('SIGKILL');
    }
    rmSync(this.root, { recursive: true, force: true });
  }
}
