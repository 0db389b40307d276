#!/usr/bin/python3
"""Runs every benchmark on 127.0.0.1, each side by side with peer tools, prints
a table of figures and ratios and writes the raw numbers to a JSON file.

Usage: run_bench.py --bench-program PATH --out DIR [--quick]
"""
import argparse
import resource
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"


def log(message):
    print(f"[bench] {message}", file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_port_range(count):
    """A run of `count` ports that are free right now."""
    for _ in range(50):
        base = random.randrange(30000, 60000 - count)
        taken = False
        for port in range(base, base + count, 97):
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", port))
                except OSError:
                    taken = True
                    break
        if not taken:
            return base, base + count - 1
    raise RuntimeError("no free passive port range")


def wait_for_greeting(port, limit=10.0):
    until = time.monotonic() + limit
    while time.monotonic() < until:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                if s.recv(100).startswith(b"220"):
                    return True
        except OSError:
            time.sleep(0.1)
    return False


def files_below(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


class FtpServer:
    """vsftpd with a temporary user and configuration; pyftpdlib when vsftpd
    cannot start."""

    def __init__(self, work):
        self.work = work
        self.root = os.path.join(work, "remote")
        os.makedirs(self.root, exist_ok=True)
        os.chmod(work, 0o755)
        self.port = free_port()
        self.process = None
        self.user_made = None
        self.kind = None
        self.password = "bench-" + str(random.randrange(10**8))
        if not self._start_vsftpd():
            self._start_pyftpdlib()

    def _start_vsftpd(self):
        vsftpd = shutil.which("vsftpd") or ("/usr/sbin/vsftpd" if os.path.exists("/usr/sbin/vsftpd") else None)
        if not vsftpd or os.geteuid() != 0:
            return False
        self.user = f"wxbench{os.getpid() % 100000}"
        made = subprocess.run(["useradd", "-M", "-d", self.root, "-s", "/bin/sh", self.user],
                              capture_output=True)
        if made.returncode != 0:
            log("useradd failed: " + made.stderr.decode(errors="replace").strip())
            return False
        self.user_made = self.user
        subprocess.run(["chpasswd"], input=f"{self.user}:{self.password}\n".encode(), check=True)
        shutil.chown(self.root, self.user)
        os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
        low, high = free_port_range(1000)
        self.transfer_log = os.path.join(self.work, "vsftpd-transfers.log")
        config = os.path.join(self.work, "vsftpd.conf")
        with open(config, "w") as f:
            f.write("\n".join([
                "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", f"listen_port={self.port}",
                "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
                "local_umask=022", f"local_root={self.root}", "chroot_local_user=NO",
                "pasv_enable=YES", f"pasv_min_port={low}", f"pasv_max_port={high}", "pasv_address=127.0.0.1",
                "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO", "pam_service_name=vsftpd",
                "userlist_enable=NO", "check_shell=NO", "dirmessage_enable=NO",
                # Every stored file is a line of this log: its uploads are counted.
                "xferlog_enable=YES", "xferlog_std_format=NO", f"vsftpd_log_file={self.transfer_log}",
                "secure_chroot_dir=/var/run/vsftpd/empty", "max_clients=500", "max_per_ip=500",
                "delay_failed_login=0", "delay_successful_login=0", ""]))
        os.chmod(config, 0o600)
        self.process = subprocess.Popen([vsftpd, config], stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "vsftpd.log"), "w"))
        if wait_for_greeting(self.port) and self._login_works():
            self.kind = "vsftpd"
            return True
        log("vsftpd did not start; falling back to pyftpdlib")
        self.stop()
        return False

    def _login_works(self):
        probe = os.path.join(self.work, "probe.txt")
        with open(probe, "w") as f:
            f.write("probe\n")
        ok = subprocess.run(["curl", "-sS", "-T", probe, f"{self.url()}probe/", "--ftp-create-dirs"],
                            capture_output=True).returncode == 0
        shutil.rmtree(os.path.join(self.root, "probe"), ignore_errors=True)
        return ok

    def _start_pyftpdlib(self):
        self.user = "bench"
        low, high = free_port_range(1000)
        self.port = free_port()
        self.process = subprocess.Popen(
            [PYTHON, os.path.join(SOURCE, "tests", "peers", "pyftpd_server.py"), "--root", self.root,
             "--port", str(self.port), "--user", self.user, "--password", self.password,
             "--passive-low", str(low), "--passive-high", str(high)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_greeting(self.port):
            raise RuntimeError("no FTP server could be started")
        self.kind = "pyftpdlib"

    def stor_count(self):
        """Files the server stored so far; -1 when it does not say."""
        if self.kind != "vsftpd" or not os.path.exists(self.transfer_log):
            return -1
        with open(self.transfer_log, errors="replace") as f:
            return sum(1 for line in f if "OK UPLOAD" in line)

    def url(self, port=None):
        return f"ftp://{self.user}:{self.password}@127.0.0.1:{port or self.port}/"

    def clear(self):
        for name in os.listdir(self.root):
            path = os.path.join(self.root, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    def stop(self):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
            self.process = None
        if self.user_made:
            subprocess.run(["userdel", self.user_made], capture_output=True)
            self.user_made = None


class Relay:
    def __init__(self, target_port, delay_ms):
        self.port = free_port()
        self.process = subprocess.Popen([PYTHON, os.path.join(HERE, "control_relay.py"), str(self.port),
                                         str(target_port), str(delay_ms)], stdout=subprocess.PIPE)
        if self.process.stdout.readline().strip() != b"ready":
            raise RuntimeError("relay did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


class Results:
    def __init__(self):
        self.data = {}

    def add(self, benchmark, measurement, tool, values, unit):
        self.data.setdefault(benchmark, {})[f"{measurement} / {tool}"] = {
            "measurement": measurement, "tool": tool, "unit": unit, "runs": values,
            "median": statistics.median(values), "min": min(values), "max": max(values)}

    def median(self, benchmark, measurement, tool):
        return self.data[benchmark][f"{measurement} / {tool}"]["median"]

    def note(self, benchmark, key, value):
        self.data.setdefault(benchmark, {})[key] = value


def run_bench_program(program, *args):
    done = subprocess.run([program, *map(str, args)], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{os.path.basename(program)} {args[0]} failed: {done.stderr.strip()}")
    figures = {}
    for line in done.stdout.splitlines():
        item = json.loads(line)
        figures.setdefault(item["figure"], []).append(item["value"])
    return figures


def timed(command, **kwargs):
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, **kwargs)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command if isinstance(command, str) else command[0]} failed: "
                           f"{done.stderr.decode(errors='replace').strip()[-500:]}")
    return seconds


def lftp_command(server, port, script):
    return ["lftp", "-u", f"{server.user},{server.password}", "-p", str(port), "-e",
            "set ftp:ssl-allow no; set cmd:fail-exit yes; set net:max-retries 1; " + script + "; quit",
            "127.0.0.1"]


# 1. One large file ---------------------------------------------------------

def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def rotated(table, turn):
    """The items of `table`, starting at the one `turn` places in."""
    items = list(table.items())
    turn %= len(items)
    return items[turn:] + items[:turn]


def bench_large_file(args, work, server, results):
    name = "1 large file"
    size = 1 << 30
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as f:
        f.truncate(size)
    runs = 1 if args.quick else 4

    def wexmoor(block=65536, zero_copy=0):
        return lambda: run_bench_program(args.bench_program, "upload-file", server.port, server.user,
                                         server.password, big, "big", block, zero_copy)["seconds"][0]
    tools = {
        "wexmoor": wexmoor(),
        "curl": lambda: timed(["curl", "-sS", "--ftp-create-dirs", "-T", big, server.url() + "big/"]),
        "lftp": lambda: timed(lftp_command(server, server.port, f"mkdir -pf big; cd big; put {big}")),
    }
    # Tools take turns within each round, so a change in the machine's load
    # falls on all of them alike, and each round starts with the next tool:
    # the first run after a deleted 1 GiB file was seen slower, whoever ran.
    # CPU: user + system seconds of the tool's process (for Wexmoor the
    # benchmark program holding the engine).
    rates = {tool: [] for tool in tools}
    cpu = {tool: [] for tool in tools}
    for round_number in range(runs):
        for tool, run in rotated(tools, round_number):
            server.clear()
            before = child_cpu_seconds()
            seconds = run()
            cpu[tool].append((child_cpu_seconds() - before) * (1 << 30) / size)
            got = os.path.getsize(os.path.join(server.root, "big", "big.bin"))
            if got != size:
                raise RuntimeError(f"{tool}: {got} bytes arrived of {size}")
            rates[tool].append(size / 1e6 / seconds)
    for tool in tools:
        results.add(name, "upload rate", tool, rates[tool], "MB/s")
        results.add(name, "CPU per GiB", tool, cpu[tool], "s/GiB")
    # The send block: sizes around the chosen one, and handing the file to
    # the socket (sendfile) instead of reading it and sending.
    blocks = {"64 KiB": (65536, 0), "256 KiB": (262144, 0), "1 MiB": (1 << 20, 0), "4 MiB": (4 << 20, 0),
              "64 KiB sendfile": (65536, 1), "1 MiB sendfile": (1 << 20, 1)}
    block_rates = {label: [] for label in blocks}
    for round_number in range(runs):
        for label, (block, zero_copy) in rotated(blocks, round_number):
            server.clear()
            block_rates[label].append(size / 1e6 / wexmoor(block, zero_copy)())
    for label in blocks:
        results.add("1b send block", "upload rate", f"wexmoor {label}", block_rates[label], "MB/s")
    server.clear()
    os.remove(big)


# 2. Many small files -------------------------------------------------------

def make_small_files(folder, subfolders, per_folder, size):
    rng = random.Random(2)
    for s in range(subfolders):
        sub = os.path.join(folder, f"part{s:02d}")
        os.makedirs(sub, exist_ok=True)
        for i in range(per_folder):
            with open(os.path.join(sub, f"note{i:04d}.txt"), "wb") as f:
                f.write(rng.randbytes(size))
    return subfolders * per_folder


def write_curl_config(path, folder, work, url):
    """A curl config uploading every file below `folder` to `url`/<its folder below `work`>/."""
    with open(path, "w") as f:
        for dirpath, _, names in sorted(os.walk(folder)):
            rel = os.path.relpath(dirpath, work)
            for n in sorted(names):
                f.write(f'upload-file = "{os.path.join(dirpath, n)}"\n')
                f.write(f'url = "{url}/{rel}/"\n')


def bench_small_files(args, work, server, results, delay_ms):
    name = f"2 small files, control replies +{delay_ms} ms" if delay_ms else "2 small files, loopback"
    subfolders, per_folder = 20, 100  # 2,000 files of 4 KiB in 20 folders
    if args.quick:
        per_folder = 5
    if delay_ms:
        subfolders, per_folder = 10, 6  # 60 files in 10 folders: a real link's round trips dominate
    folder = os.path.join(work, f"drop{delay_ms}")
    files = make_small_files(folder, subfolders, per_folder, 4096)
    results.note(name, "files", files)
    runs = 1
    relay = Relay(server.port, delay_ms) if delay_ms else None
    port = relay.port if relay else server.port
    base = os.path.basename(folder)
    try:
        curl_config = os.path.join(work, f"curl{delay_ms}.conf")

        def curl(target):
            write_curl_config(curl_config, folder, work, f"{server.url(port)}{target}")
            return timed(["curl", "-sS", "--ftp-create-dirs", "-K", curl_config])

        def wexmoor(connections):
            return lambda target: run_bench_program(args.bench_program, "upload-drop", port, server.user,
                                                    server.password, folder, target, connections)["seconds"][0]

        def lftp(parallel):
            option = f" -P {parallel}" if parallel > 1 else ""
            return lambda target: timed(lftp_command(server, port,
                                                     f"mkdir -pf {target}; mirror -R{option} {folder} {target}/{base}"))
        tools = {
            "wexmoor 1 conn": wexmoor(1),
            "wexmoor default": wexmoor(2),
            "curl": curl,
            "lftp": lftp(1),
            "lftp -P 2": lftp(2),
        }
        intervals = {tool: [] for tool in tools}
        for r in range(runs):
            for tool, run in tools.items():
                server.clear()
                target = f"{tool.replace(' ', '_')}{r}"
                stores = server.stor_count()
                seconds = run(target)
                arrived = files_below(os.path.join(server.root, target))
                if arrived != files:
                    raise RuntimeError(f"{tool}: {arrived} of {files} files arrived")
                stored = server.stor_count() - stores
                if stored >= 0 and tool.startswith("wexmoor") and stored != files:
                    raise RuntimeError(f"{tool}: {stored} STORs for {files} files")
                intervals[tool].append(seconds / files * 1000)
                log(f"   {tool}: {seconds:.1f} s")
        server.clear()
        for tool in tools:
            results.add(name, "per-file interval", tool, intervals[tool], "ms")
    finally:
        if relay:
            relay.stop()
        shutil.rmtree(folder, ignore_errors=True)


# 3. Preference file ---------------------------------------------------------

PEER_SETTINGS = r'''
import os, sys, time
path, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
for _ in range(runs):
    t = time.perf_counter()
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig")
    pairs = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            pairs[key.strip()] = value.strip()
    load = time.perf_counter() - t
    t = time.perf_counter()
    body = ("\ufeff" + "".join(f"{k} = {v}\r\n" for k, v in pairs.items())).encode("utf-8")
    with open(out + ".tmp", "wb") as f:
        f.write(body)
        f.flush()
        os.fsync(f.fileno())
    os.replace(out + ".tmp", out)
    save = time.perf_counter() - t
    print(load, save, len(pairs))
'''


def bench_settings(args, work, results):
    name = "3 preference file, 80000 entries"
    prefs = os.path.join(work, "wexmoor.ini")
    run_bench_program(args.bench_program, "make-settings", prefs, 80000)
    results.note(name, "file bytes", os.path.getsize(prefs))
    runs = 3
    figures = run_bench_program(args.bench_program, "settings", prefs, runs)
    results.add(name, "load", "wexmoor", figures["load"], "s")
    results.add(name, "save", "wexmoor", figures["save"], "s")
    done = subprocess.run([PYTHON, "-c", PEER_SETTINGS, prefs, prefs + ".py", str(runs)],
                          capture_output=True, text=True, check=True)
    rows = [line.split() for line in done.stdout.splitlines()]
    results.add(name, "load", "python3 key=value", [float(r[0]) for r in rows], "s")
    results.add(name, "save", "python3 key=value", [float(r[1]) for r in rows], "s")
    sort_runs = [timed(["sort", prefs, "-o", prefs + ".sorted"]) for _ in range(runs)]
    results.add(name, "read+write", "sort", sort_runs, "s")
    return prefs


# 4. Drop intake of 80,000 files --------------------------------------------

def bench_intake(args, work, results):
    name = "4 drop intake, 80000 files"
    folder = os.path.join(work, "many")
    os.makedirs(folder)
    payload = b"small file of the intake benchmark\n"
    for i in range(80000):
        with open(os.path.join(folder, f"item{i:05d}.txt"), "wb") as f:
            f.write(payload)
    runs = 3
    queued, listed = [], []
    for _ in range(runs):
        figures = run_bench_program(args.bench_program, "intake", folder)
        if figures["entries"][0] != 80000:
            raise RuntimeError(f"intake queued {figures['entries'][0]} entries")
        queued.append(figures["queued"][0])
        listed.append(figures["listed_after"][0])
    results.add(name, "queued", "wexmoor", queued, "s")
    results.add(name, "listed after queued", "wexmoor", listed, "s")
    walks = [timed(f"find '{folder}' -type f | wc -l", shell=True) for _ in range(runs)]
    results.add(name, "walk", "find | wc -l", walks, "s")
    shutil.rmtree(folder)


# 5. Zip packing --------------------------------------------------------------

def bench_pack(args, work, results):
    name = "5 zip packing, 200 MiB mixed"
    folder = os.path.join(work, "mixed")
    os.makedirs(folder)
    rng = random.Random(5)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(3000)]
    lines = []
    size = 0
    while size < 8 << 20:
        line = " ".join(rng.choices(words, k=rng.randint(4, 14))) + f" {rng.randint(0, 99999)}\n"
        lines.append(line)
        size += len(line)
    pool = "".join(lines).encode()
    mib = 1 << 20
    for i in range(100):
        offset = rng.randrange(0, len(pool) - mib)
        with open(os.path.join(folder, f"report{i:03d}.txt"), "wb") as f:
            f.write(pool[offset:offset + mib])
        with open(os.path.join(folder, f"photo{i:03d}.jpg"), "wb") as f:
            f.write(rng.randbytes(mib))
    total = 200 * mib
    runs = 1 if args.quick else 3
    rates, sizes = [], []
    zip_rates, zip_sizes = [], []
    archive = os.path.join(work, "peer.zip")
    for _ in range(runs):
        figures = run_bench_program(args.bench_program, "pack", folder)
        rates.append(total / 1e6 / figures["seconds"][0])
        sizes.append(figures["archive_bytes"][0])
        os.remove(folder + ".zip")
        if os.path.exists(archive):
            os.remove(archive)
        zip_rates.append(total / 1e6 / timed(["zip", "-9", "-r", "-q", archive, "mixed"], cwd=work))
        zip_sizes.append(os.path.getsize(archive))
    results.add(name, "packing rate", "wexmoor", rates, "MB/s")
    results.add(name, "archive size", "wexmoor", sizes, "B")
    results.add(name, "packing rate", "zip -9 -r", zip_rates, "MB/s")
    results.add(name, "archive size", "zip -9 -r", zip_sizes, "B")
    os.remove(archive)
    shutil.rmtree(folder)


# 6. Memory ------------------------------------------------------------------

PEER_MEMORY = r'''
import sys
entries = []
if len(sys.argv) > 1:
    with open(sys.argv[1], encoding="utf-8-sig") as f:
        entries = [line.partition("=")[2].strip() for line in f if line.startswith("File")]
    names = [e.partition("|")[0].rpartition("/")[2] for e in entries]
with open("/proc/self/status") as f:
    peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
print(peak / 1024, len(entries))
'''


def bench_memory(args, work, results, prefs):
    name = "6 peak resident size"
    runs = 3
    idle = [run_bench_program(args.bench_program, "memory-idle")["peak_rss"][0] for _ in range(runs)]
    listed = []
    for _ in range(runs):
        figures = run_bench_program(args.bench_program, "memory-listed", prefs)
        if figures["entries"][0] != 80000:
            raise RuntimeError("memory-listed did not hold 80000 entries")
        listed.append(figures["peak_rss"][0])
    results.add(name, "idle", "wexmoor", idle, "MiB")
    results.add(name, "80000 listed", "wexmoor", listed, "MiB")

    def peer(*extra):
        done = subprocess.run([PYTHON, "-c", PEER_MEMORY, *extra], capture_output=True, text=True, check=True)
        return float(done.stdout.split()[0])

    results.add(name, "idle", "python3", [peer() for _ in range(runs)], "MiB")
    results.add(name, "80000 listed", "python3 lists", [peer(prefs) for _ in range(runs)], "MiB")


# Report ---------------------------------------------------------------------

def ratio_rows(results):
    """(benchmark, text) lines comparing Wexmoor with the first peer."""
    d = results.data
    out = []

    def m(b, meas, tool):
        return results.median(b, meas, tool)

    b = "1 large file"
    if b in d:
        for peer in ("curl", "lftp"):
            out.append(f"{b}: wexmoor / {peer} rate = {m(b, 'upload rate', 'wexmoor') / m(b, 'upload rate', peer):.2f}"
                       + ("   (target >= 1.0 of curl)" if peer == "curl" else ""))
        out.append(f"{b}: CPU per GiB wexmoor / curl = "
                   f"{m(b, 'CPU per GiB', 'wexmoor') / max(m(b, 'CPU per GiB', 'curl'), 1e-9):.2f}")
    for b in [k for k in d if k.startswith("2 ")]:
        peers = ("curl", "lftp", "lftp -P 2")
        fastest = min(peers, key=lambda peer: m(b, "per-file interval", peer))
        relayed = "+" in b  # a real link's stand-in asks for more than loopback
        out.append(f"{b}: wexmoor 1 conn / curl interval = "
                   f"{m(b, 'per-file interval', 'wexmoor 1 conn') / m(b, 'per-file interval', 'curl'):.2f}"
                   f"   (target <= {0.8 if relayed else 1.0})")
        out.append(f"{b}: wexmoor default / fastest peer ({fastest}) interval = "
                   f"{m(b, 'per-file interval', 'wexmoor default') / m(b, 'per-file interval', fastest):.2f}"
                   f"   (target <= {0.5 if relayed else 0.6})")
    b = "3 preference file, 80000 entries"
    if b in d:
        for meas in ("load", "save"):
            out.append(f"{b}: {meas} wexmoor / python3 time = "
                       f"{m(b, meas, 'wexmoor') / m(b, meas, 'python3 key=value'):.2f}   (target < 0.5 s: "
                       f"{m(b, meas, 'wexmoor'):.3f} s)")
    b = "4 drop intake, 80000 files"
    if b in d:
        out.append(f"{b}: queued wexmoor / find time = {m(b, 'queued', 'wexmoor') / m(b, 'walk', 'find | wc -l'):.2f}"
                   f"   (target queued < 2 s: {m(b, 'queued', 'wexmoor'):.3f} s; listed ~1 s after: "
                   f"{m(b, 'listed after queued', 'wexmoor'):.3f} s)")
    b = "5 zip packing, 200 MiB mixed"
    if b in d:
        out.append(f"{b}: wexmoor / zip rate = {m(b, 'packing rate', 'wexmoor') / m(b, 'packing rate', 'zip -9 -r'):.2f}"
                   f"   (target >= 0.8); archive size wexmoor / zip = "
                   f"{m(b, 'archive size', 'wexmoor') / m(b, 'archive size', 'zip -9 -r'):.4f}   (target within 1 %)")
    b = "6 peak resident size"
    if b in d:
        out.append(f"{b}: wexmoor with 80000 listed = {m(b, '80000 listed', 'wexmoor'):.1f} MiB   (target < 150 MB)")
    return out


def print_table(results):
    header = f"{'benchmark':<38} {'measurement':<20} {'tool':<18} {'runs':>4} {'median':>12} {'min':>12} {'max':>12}  unit"
    print(header)
    print("-" * len(header))
    for benchmark, rows in results.data.items():
        for key, row in rows.items():
            if not isinstance(row, dict):
                continue
            fmt = "{:12.0f}" if row["unit"] == "B" else "{:12.3f}"
            print(f"{benchmark:<38} {row['measurement']:<20} {row['tool']:<18} {len(row['runs']):>4} "
                  f"{fmt.format(row['median'])} {fmt.format(row['min'])} {fmt.format(row['max'])}  {row['unit']}")
    print()
    print("Ratios (medians):")
    for line in ratio_rows(results):
        print("  " + line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench-program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--quick", action="store_true", help="one short run of each, for trying the harness")
    parser.add_argument("--only", default="", help="comma-separated benchmark numbers (default: all)")
    args = parser.parse_args()
    # A terminated run still stops the server and removes the temporary user.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    only = set(args.only.split(",")) if args.only else {"1", "2", "3", "4", "5", "6"}
    os.makedirs(args.out, exist_ok=True)
    scratch = "/dev/shm" if os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > (3 << 30) else None
    work = tempfile.mkdtemp(prefix="wexmoor-bench-", dir=scratch)
    results = Results()
    server = None
    started = time.monotonic()
    # Other work on the machine stretches every figure; the load is kept with them.
    load_at_start = os.getloadavg()[0]
    try:
        if only & {"1", "2"}:
            server = FtpServer(work)
            log(f"FTP server: {server.kind} on 127.0.0.1:{server.port}")
            results.note("server", "kind", server.kind)
        if "1" in only:
            log("1: one large file")
            bench_large_file(args, work, server, results)
        if "2" in only:
            log("2: many small files, loopback")
            bench_small_files(args, work, server, results, 0)
            log("2: many small files, control replies held back 20 ms")
            bench_small_files(args, work, server, results, 20)
        if server:
            server.stop()
            server = None
        prefs = None
        if only & {"3", "6"}:
            log("3: preference file")
            prefs = bench_settings(args, work, results)
        if "4" in only:
            log("4: drop intake")
            bench_intake(args, work, results)
        if "5" in only:
            log("5: zip packing")
            bench_pack(args, work, results)
        if "6" in only:
            log("6: memory")
            bench_memory(args, work, results, prefs)
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    results.note("machine", "nproc", os.cpu_count())
    results.note("machine", "load average at start", load_at_start)
    results.note("machine", "load average at end", os.getloadavg()[0])
    results.note("machine", "seconds", round(time.monotonic() - started, 1))
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(results.data, f, indent=2)
    print()
    print(f"Wexmoor benchmarks on 127.0.0.1 ({os.cpu_count()} cores, FTP server: "
          f"{results.data.get('server', {}).get('kind', '-')}; load average {load_at_start:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end)")
    print()
    print_table(results)
    print()
    print(f"Raw numbers: {os.path.join(args.out, 'results.json')}; "
          f"total {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
