"""./bootstrap on a Debian machine that lacks some packages: it installs only the missing ones,
through sudo when it is not root, then runs the make command. apt-get, sudo, dpkg-query and make
are stand-ins here that write down how they were called, so nothing is installed."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from conftest import ROOT

NODE_UID = 65534
TOOLS = ["sh", "grep", "id", "env", "dirname", "cat"]
STAND_INS = {
    # Installed unless named in $MISSING.
    "dpkg-query": 'for p; do :; done; case " $MISSING " in *" $p "*) exit 1 ;; esac\n'
                  'printf "install ok installed"\n',
    "apt-get": 'echo "apt-get $*" >>"$LOG"\n',
    "sudo": 'echo "sudo" >>"$LOG"; exec "$@"\n',
    "make": 'echo "make $*" >>"$LOG"\n',
}


@pytest.fixture
def machine():
    """A directory with a copy of bootstrap and a bin/ of the tools it may use."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="tarnlx-bootstrap-"))
    root.chmod(0o777)
    shutil.copy(ROOT / "bootstrap", root / "bootstrap")
    (root / "bin").mkdir()
    for tool in TOOLS:
        (root / "bin" / tool).symlink_to(shutil.which(tool))
    for name, body in STAND_INS.items():
        (root / "bin" / name).write_text("#!/bin/sh\n" + body)
        (root / "bin" / name).chmod(0o755)
    yield root
    shutil.rmtree(root)


def run(machine, args, missing, as_user=False, sudo=True):
    if not sudo:
        (machine / "bin" / "sudo").unlink()
    log = machine / "log"
    env = {"PATH": str(machine / "bin"), "MISSING": " ".join(missing), "LOG": str(log)}
    argv = [str(machine / "bootstrap"), *args]
    if as_user:
        argv = [shutil.which("setpriv", path="/usr/bin:/bin"), f"--reuid={NODE_UID}", f"--regid={NODE_UID}", "--clear-groups", *argv]
    done = subprocess.run(argv, env=env, capture_output=True, text=True)
    return done, log.read_text().splitlines() if log.exists() else []


INSTALL = "apt-get install -y --no-install-recommends"


@pytest.mark.parametrize("args, missing, as_user, calls", [
    (["play"], [], False, ["make play"]),
    (["play"], ["g++", "libncurses-dev"], False,
     ["apt-get update", f"{INSTALL} g++ libncurses-dev", "make play"]),
    (["test"], ["python3-pyte", "faketime"], True,
     ["sudo", "apt-get update", "sudo", f"{INSTALL} python3-pyte faketime", "make test"]),
    (["deps", "ci"], ["cmake", "lintian"], False, ["apt-get update", f"{INSTALL} cmake lintian"]),
    (["deps", "play"], ["lintian"], False, []),
])
def test_only_the_missing_packages_then_the_command(machine, args, missing, as_user, calls):
    if as_user and os.geteuid() != 0:
        pytest.skip("needs root to run as another user")
    done, log = run(machine, args, missing, as_user)
    assert done.returncode == 0, done.stderr
    assert log == calls


def test_not_root_without_sudo_says_what_to_install_and_runs_nothing(machine):
    if os.geteuid() != 0:
        pytest.skip("needs root to run as another user")
    done, log = run(machine, ["play"], ["cmake"], as_user=True, sudo=False)
    assert done.returncode == 1 and "as root, run: apt-get install cmake" in done.stderr
    assert log == []


@pytest.mark.parametrize("args", [[], ["install"], ["deps"], ["deps", "all"]])
def test_a_wrong_command_installs_nothing(machine, args):
    done, log = run(machine, args, ["cmake"])
    assert done.returncode == 2 and "usage: ./bootstrap" in done.stderr
    assert log == []
