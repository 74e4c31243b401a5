"""./bootstrap on a Debian machine that lacks some packages: it installs only the missing ones,
through sudo when it is not root, then runs the make command, printing one line for each step
and keeping the output of apt-get and make in bootstrap.log. apt-get, sudo, dpkg-query and make
are stand-ins here that write down how they were called, so nothing is installed. The checkout
is in a directory open to all, or in one of mode 0700 (a home such as /root), and bootstrap runs
as root or as a user with sudo (nobody, when the tests run as root)."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from conftest import ROOT

ROOT_ONLY = "needs root: bootstrap as root, or as another user than the one running the tests"
NODE_UID = 65534
TOOLS = ["sh", "grep", "id", "env", "dirname", "cat", "tail", "sed", "ls", "mkdir"]
STAND_INS = {
    # Installed unless named in $MISSING.
    "dpkg-query": 'for p; do :; done; case " $MISSING " in *" $p "*) exit 1 ;; esac\n'
                  'printf "install ok installed"\n',
    "apt-get": 'echo "apt-get $*" >>"$CALLS"; echo "apt-get says a lot"\n',
    "sudo": 'echo "sudo" >>"$CALLS"; exec "$@"\n',
    # make deb leaves a package; make test prints CTest's count; $FAIL names a target that fails;
    # make -s play-run is the game, which prints only on its own screen.
    "make": 'echo "make $*" >>"$CALLS"; [ "$*" = "-s play-run" ] || echo "make says a lot"\n'
            'case " $* " in *" $FAIL "*) echo "the fault"; cat "$RUN" 2>/dev/null; exit 2 ;; esac\n'
            'case "$*" in deb) mkdir -p build-deb && : >build-deb/tarnlx_1.92_amd64.deb ;;\n'
            '  test) echo "100% tests passed, 0 tests failed out of 3" ;; esac\n',
}


def as_user():
    """How to run as a user with sudo: nobody when the tests run as root, else the tester."""
    if os.geteuid() == 0:
        return NODE_UID, [shutil.which("setpriv", path="/usr/bin:/bin"), f"--reuid={NODE_UID}",
                          f"--regid={NODE_UID}", "--clear-groups"]
    return os.geteuid(), []


@pytest.fixture(params=["open", "0700"], ids=["open-checkout", "checkout-in-0700"])
def machine(request):
    """A checkout (a copy of bootstrap) and a bin/ of the tools it may use; for "0700" the
    checkout is in a directory of mode 0700 owned by whoever runs bootstrap (see run)."""
    top = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-bootstrap-"))
    root = top / "checkout" if request.param == "0700" else top
    root.mkdir(exist_ok=True)
    for path in {top, root}:
        path.chmod(0o777)
    shutil.copy(ROOT / "bootstrap", root / "bootstrap")
    (root / "bin").mkdir()
    for tool in TOOLS:
        (root / "bin" / tool).symlink_to(shutil.which(tool))
    for name, body in STAND_INS.items():
        (root / "bin" / name).write_text("#!/bin/sh\n" + body)
        (root / "bin" / name).chmod(0o755)
    yield root
    shutil.rmtree(top)


def run(machine, args, missing, who="root", sudo=True, fail="", output=""):
    """bootstrap as root or as a user with sudo; its result and the calls the stand-ins saw. The
    step that fails prints output after "the fault"."""
    if who == "root" and os.geteuid() != 0:
        pytest.skip(ROOT_ONLY)
    if not sudo:
        (machine / "bin" / "sudo").unlink()
    uid, wrap = as_user() if who == "user" else (0, [])
    if machine.name == "checkout":  # its directory becomes that user's own, of mode 0700
        os.chown(machine.parent, uid, -1)
        machine.parent.chmod(0o700)
    calls = machine / "calls"
    (machine / "run").write_text(output)
    env = {"PATH": str(machine / "bin"), "MISSING": " ".join(missing), "CALLS": str(calls),
           "FAIL": fail, "RUN": str(machine / "run")}
    done = subprocess.run([*wrap, str(machine / "bootstrap"), *args], env=env,
                          capture_output=True, text=True)
    return done, calls.read_text().splitlines() if calls.exists() else []


INSTALL = "apt-get install -y --no-install-recommends"
DEB = "build-deb/tarnlx_1.92_amd64.deb"


@pytest.mark.parametrize("args, missing, who, calls, steps", [
    (["play"], [], "root", ["make play-ready", "make -s play-run"], 2),
    (["play"], ["g++", "libncurses-dev"], "root",
     ["apt-get update", f"{INSTALL} g++ libncurses-dev", "make play-ready", "make -s play-run"], 4),
    (["test"], ["python3-pyte", "faketime"], "user",
     ["sudo", "apt-get update", "sudo", f"{INSTALL} python3-pyte faketime", "make build",
      "make test"], 5),
    (["test"], [], "root", ["make build", "make test"], 3),
    (["deb"], ["dpkg-dev"], "user",
     ["sudo", "apt-get update", "sudo", f"{INSTALL} dpkg-dev", "make deb", "sudo",
      "apt-get install -y {checkout}/" + DEB], 4),
    (["deb"], [], "root", ["make deb", "apt-get install -y {checkout}/" + DEB], 2),
    (["deps", "ci"], ["cmake", "lintian"], "root", ["apt-get update", f"{INSTALL} cmake lintian"],
     2),
    (["deps", "deb"], ["file"], "user", ["sudo", "apt-get update", "sudo", f"{INSTALL} file"], 2),
    (["deps", "play"], ["lintian"], "root", [], 0),
])
def test_only_the_missing_packages_then_the_command(machine, args, missing, who, calls, steps):
    done, log = run(machine, args, missing, who)
    assert done.returncode == 0, done.stderr
    assert log == [c.replace("{checkout}", str(machine)) for c in calls]
    # One line for each step (test adds CTest's count), the log named first; the tools' own
    # output only in the log.
    lines = done.stdout.splitlines()
    assert lines[0] == f"bootstrap: the output of apt-get and make goes to {machine}/bootstrap.log"
    assert len(lines) == 1 + steps and all(line.startswith("bootstrap: ") for line in lines), lines
    assert "says a lot" not in done.stdout + done.stderr
    kept = (machine / "bootstrap.log").read_text()
    assert kept.count("says a lot") == len([c for c in log if "sudo" not in c and "run" not in c])
    if args == ["test"]:
        assert lines[-1] == "bootstrap: 100% tests passed, 0 tests failed out of 3"
    installed = [c.split()[-len(missing):] for c in log if c.startswith(INSTALL)]
    record = machine / "bootstrap.installed"
    assert (record.read_text().split() if record.exists() else []) == sum(installed, [])


def test_what_it_installed_is_kept_across_runs(machine):
    for missing in (["cmake"], ["faketime", "man-db"]):
        assert run(machine, ["deps", "test"], missing, "user")[0].returncode == 0
    assert (machine / "bootstrap.installed").read_text() == "cmake\nfaketime\nman-db\n"


def test_asked_for_all_it_shows_the_output_and_keeps_no_log(machine):
    done, log = run(machine, ["-v", "deps", "test"], ["faketime"], "user")
    assert done.returncode == 0, done.stderr
    assert done.stdout.count("apt-get says a lot") == 2, done.stdout
    assert not (machine / "bootstrap.log").exists()


@pytest.mark.parametrize("fail, calls", [
    ("build", ["make build"]),
    ("test", ["make build", "make test"]),
])
def test_a_failed_step_stops_and_shows_the_end_of_the_log(machine, fail, calls):
    done, log = run(machine, ["test"], [], "user", fail=fail)
    assert done.returncode == 1 and log == calls
    assert f"bootstrap: failed: make {fail}; the end of {machine}/bootstrap.log:" in done.stdout
    assert "the fault" in done.stderr


# What make test prints when tests fail: pytest's cases (named from CTest's directory) early in a
# long output, CTest's list at its end.
FAILED_RUN = """\
FAILED ../tests/e2e/test_line.py::test_idle_reopen_keeps_the_line_raw - AssertionError: raw
FAILED ../tests/e2e/test_nodes.py::test_one_caller_on_two_nodes_keeps_both_visits - assert 4 == 2
ERROR tests/e2e/test_nodes.py::test_nodes_share_the_list - OSError: no pty
2 failed, 40 passed in 61.02s (0:01:01)
""" + "a passing test's line\n" * 60 + """\
99% tests passed, 3 tests failed out of 412

Total Test time (real) = 400.10 sec

The following tests FAILED:
\t  7 - DropFile.ReadsLine19 (Failed)
\t402 - e2e.test_line.1 (Failed)
\t409 - e2e.test_nodes (Timeout)
Errors while running CTest
make: *** [Makefile:49: test] Error 8
"""


def test_failed_tests_are_counted_and_named(machine):
    done, _ = run(machine, ["test"], [], "user", fail="test", output=FAILED_RUN)
    assert done.returncode == 1
    named = [line for line in done.stderr.splitlines() if line.startswith("bootstrap: ")]
    assert named == [
        "bootstrap: 99% tests passed, 3 tests failed out of 412",
        "bootstrap: failed: DropFile.ReadsLine19",
        "bootstrap: failed: e2e.test_line.1",
        "bootstrap: failed: e2e.test_nodes",
        "bootstrap: failed: tests/e2e/test_line.py::test_idle_reopen_keeps_the_line_raw",
        "bootstrap: failed: tests/e2e/test_nodes.py::test_one_caller_on_two_nodes_keeps_both_visits",
        "bootstrap: failed: tests/e2e/test_nodes.py::test_nodes_share_the_list",
    ], done.stderr


def test_not_root_without_sudo_says_what_to_install_and_runs_nothing(machine):
    done, log = run(machine, ["play"], ["cmake"], "user", sudo=False)
    assert done.returncode == 1 and "as root, run: apt-get install cmake\n" in done.stderr
    assert log == []


@pytest.mark.parametrize("args", [[], ["install"], ["deps"], ["deps", "all"], ["-v"]])
def test_a_wrong_command_installs_nothing(machine, args):
    done, log = run(machine, args, ["cmake"], "user")
    assert done.returncode == 2 and "usage: ./bootstrap" in done.stderr
    assert log == []
