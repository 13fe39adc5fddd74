"""Where `cmake --install` puts things against where the installed program looks for them.

  test_install_layout.py --build DIR --source DIR --prefix P --tool-dir T

- The configured build, installed with DESTDIR: the tools land in the folder compiled into the
  program, the system bus's activation file names the keeper there, the desktop entry starts the installed
  program and names an icon of the hicolor theme that is installed, the metainfo names the
  desktop entry.
- Installed under another prefix (`cmake --install --prefix`): refused, nothing written.
- Configured again and again: the tool folder follows the install prefix unless it was named,
  in what the installed program is compiled with and in the keeper's activation file."""

import argparse
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def cmake(*args, env=None, check=True):
    return subprocess.run(["cmake", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          env=env, check=check, timeout=300)


def exec_path(service_text):
    found = re.findall(r'^Exec=(.*)$', service_text, re.M)
    assert len(found) == 1, service_text
    return found[0]


def desktop_entry(path, group="Desktop Entry"):
    entry, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("["):
                current = line.strip()[1:-1]
            elif current == group and "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


class InstalledLayout(unittest.TestCase):
    def setUp(self):
        self.stage = tempfile.mkdtemp(prefix="zb-install-")

    def tearDown(self):
        shutil.rmtree(self.stage)

    def staged(self, path):
        return self.stage + path

    def test_installed_pieces_find_each_other(self):
        env = dict(os.environ, DESTDIR=self.stage)
        cmake("--install", ARGS.build, env=env)
        prefix, tools = ARGS.prefix, ARGS.tool_dir

        program = self.staged(prefix + "/bin/zanbaruq")
        for tool in ("caffeinate", "pmset", "osascript", "sleep-keeper"):
            self.assertTrue(os.access(self.staged(tools + "/" + tool), os.X_OK), tool)
        with open(program, "rb") as f:
            self.assertIn(tools.encode() + b"\0", f.read(), "the program looks for its tools elsewhere")

        with open(self.staged(prefix + "/share/dbus-1/system-services/org.zanbaruq.SleepKeeper.service")) as f:
            self.assertEqual(exec_path(f.read()), tools + "/sleep-keeper")
        self.assertTrue(os.path.isfile(self.staged(prefix + "/share/dbus-1/system.d/org.zanbaruq.SleepKeeper.conf")))
        self.assertTrue(os.path.isfile(self.staged(prefix + "/share/polkit-1/actions/org.zanbaruq.sleep-keeper.policy")))

        entry = desktop_entry(self.staged(prefix + "/share/applications/zanbaruq.desktop"))
        self.assertEqual(entry["Exec"], prefix + "/bin/zanbaruq")
        action = desktop_entry(self.staged(prefix + "/share/applications/zanbaruq.desktop"),
                               "Desktop Action settings")
        self.assertEqual(entry["Actions"], "settings;")
        self.assertEqual(action["Exec"], prefix + "/bin/zanbaruq --settings")
        self.assertEqual(entry["Icon"], "zanbaruq")
        icons = self.staged(prefix + "/share/icons/hicolor")
        self.assertTrue(os.path.isfile(icons + "/scalable/apps/zanbaruq.svg"))
        self.assertTrue(os.path.isfile(icons + "/48x48/apps/zanbaruq.png"))

        with open(self.staged(prefix + "/share/metainfo/app.zanbaruq.zanbaruq.metainfo.xml"), encoding="utf-8") as f:
            self.assertIn('<launchable type="desktop-id">zanbaruq.desktop</launchable>', f.read())
        with gzip.open(self.staged(prefix + "/share/man/man1/zanbaruq.1.gz"), "rt", encoding="utf-8") as f:
            self.assertIn(tools + "/", f.read())
        # Where bash-completion looks for a command's completion, by the command's name.
        with open(self.staged(prefix + "/share/bash-completion/completions/zanbaruq"), encoding="utf-8") as f:
            self.assertIn("complete -F _zanbaruq zanbaruq", f.read())

        version = subprocess.run([program, "--version"], stdout=subprocess.PIPE, check=True, timeout=30)
        self.assertTrue(version.stdout.startswith(b"zanbaruq "))

    def test_another_prefix_is_refused(self):
        other = os.path.join(self.stage, "elsewhere")
        result = cmake("--install", ARGS.build, "--prefix", other, check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("-DCMAKE_INSTALL_PREFIX=" + other, " ".join(result.stderr.split()))
        self.assertFalse(os.path.exists(other), "files were installed all the same")


class ToolFolderFollowsThePrefix(unittest.TestCase):
    """One build tree configured again and again (configure only, nothing is built)."""

    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="zb-configure-")

    def tearDown(self):
        shutil.rmtree(self.tree)

    def configure(self, *options):
        cmake("-S", ARGS.source, "-B", self.tree, "-G", "Ninja", "-DBUILD_TESTING=OFF", "-DZANBARUQ_BENCHMARKS=OFF",
              *options)

    def folders_in_effect(self):
        """The tool folder the installed program is compiled with, and the one the keeper's activation file names."""
        with open(os.path.join(self.tree, "compile_commands.json")) as f:
            commands = json.load(f)
        compiled = {m for c in commands if "/for-install/" not in c["file"]
                    for m in re.findall(r'-DZB_INSTALLED_TOOL_DIR=\\?"([^"\\]*)', c["command"])}
        self.assertEqual(len(compiled), 1, compiled)
        with open(os.path.join(self.tree, "tools/linux/org.zanbaruq.SleepKeeper.service")) as f:
            named = exec_path(f.read())
        return compiled.pop(), os.path.dirname(named)

    def old_cache_entry(self, value):
        """The entry that trees configured before the folder followed the prefix hold."""
        cache = os.path.join(self.tree, "CMakeCache.txt")
        with open(cache) as f:
            text = f.read()
        text = re.sub(r"//[^\n]*\nZANBARUQ_TOOL_DIR:PATH=[^\n]*",
                      "//Folder holding the caffeinate, pmset and osascript tools\nZANBARUQ_TOOL_DIR:PATH=" + value, text)
        with open(cache, "w") as f:
            f.write(text)

    def test_steps(self):
        # (what is done, configure options, folder expected in effect afterwards)
        steps = [
            ("first configure", ["-DCMAKE_INSTALL_PREFIX=/opt/a"], "/opt/a/libexec/zanbaruq"),
            ("another prefix", ["-DCMAKE_INSTALL_PREFIX=/opt/b"], "/opt/b/libexec/zanbaruq"),
            ("a folder named", ["-DZANBARUQ_TOOL_DIR=/opt/tools"], "/opt/tools"),
            ("a named folder stays", ["-DCMAKE_INSTALL_PREFIX=/opt/c"], "/opt/tools"),
            ("the name taken back", ["-DZANBARUQ_TOOL_DIR="], "/opt/c/libexec/zanbaruq"),
            ("an old tree's default", ["-DCMAKE_INSTALL_PREFIX=/usr", "old:/usr/local/libexec/zanbaruq"],
             "/usr/libexec/zanbaruq"),
        ]
        for name, options, expected in steps:
            with self.subTest(step=name):
                old = [o for o in options if o.startswith("old:")]
                if old:
                    self.old_cache_entry(old[0][len("old:"):])
                self.configure(*[o for o in options if not o.startswith("old:")])
                self.assertEqual(self.folders_in_effect(), (expected, expected))

    def test_a_relative_folder_is_refused(self):
        # Given as a PATH, CMake makes it absolute against the working folder itself; as a
        # string (a preset, a cache script) it stays relative.
        result = cmake("-S", ARGS.source, "-B", self.tree, "-G", "Ninja", "-DBUILD_TESTING=OFF",
                       "-DZANBARUQ_TOOL_DIR:STRING=libexec/zb", check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("ZANBARUQ_TOOL_DIR must be an absolute folder", " ".join(result.stderr.split()))


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main  # noqa: E402
    parser = argparse.ArgumentParser()
    for option in ("--build", "--source", "--prefix", "--tool-dir"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest_main.main([sys.argv[0]] + rest)
