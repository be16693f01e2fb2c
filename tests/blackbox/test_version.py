"""The one version: the top CMakeLists.txt's project(oskiver VERSION ...)
is the version the Debian changelog's top entry must be for, and the one the
built manual pages name (oskiver-db --version is checked in test_db).
tools/check-version.sh, which make release and the package's build run,
prints it, and refuses a tree where a file disagrees, naming the file."""
import os
import re
import shutil
import subprocess

from harness import GameTest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "check-version.sh")
BUILD = os.environ.get("OSKIVER_BUILD") or os.path.join(ROOT, "build")
CHANGELOG = os.path.join("packaging", "deb", "changelog")
PAGES = (os.path.join("docs", "oskiver.1"), os.path.join("docs", "oskiver-db.1"))


def read_text(*parts):
    with open(os.path.join(*parts), encoding="utf-8") as f:
        return f.read()


def project_version():
    return re.search(r"^project\(oskiver VERSION ([0-9.]+)[ )]",
                     read_text(ROOT, "CMakeLists.txt"), re.M).group(1)


class OneVersion(GameTest):

    def check(self, root):
        return subprocess.run([self.require("bash", "bash"), CHECK, root],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def test_the_changelog_top_entry_is_for_the_project_version(self):
        top = read_text(ROOT, CHANGELOG).splitlines()[0]
        found = re.match(r"^oskiver \(([^)]*)\) ", top)
        self.assertIsNotNone(found, "the changelog's first line is no entry: %r" % top)
        self.assertEqual(found.group(1), project_version(),
                         "%s: the top entry names another version than CMakeLists.txt"
                         % CHANGELOG)
        checked = self.check(ROOT)
        self.assertEqual((checked.returncode, checked.stdout.decode(), checked.stderr),
                         (0, project_version() + "\n", b""))

    def test_the_built_manual_pages_name_the_project_version(self):
        for page in ("oskiver.1", "oskiver-db.1"):
            with self.subTest(page):
                built = os.path.join(BUILD, "man", page)
                self.assertTrue(os.path.isfile(built), "the build has no %s" % built)
                heading = read_text(built).splitlines()[0]
                self.assertRegex(heading, r'^\.TH \S+ 1 "[^"]*" "oskiver %s" '
                                 % re.escape(project_version()))

    def test_a_file_that_disagrees_is_named(self):
        version = project_version()
        other = version + ".1"
        cases = [
            (CHANGELOG, lambda text: text.replace("oskiver (%s)" % version,
                                                  "oskiver (%s)" % other, 1),
             "%s: its top entry is for '%s', the project (CMakeLists.txt) is at %s"
             % (CHANGELOG, other, version)),
            (PAGES[0], lambda text: text.replace("@PROJECT_VERSION@", version, 1),
             PAGES[0] + ": its .TH line must name the version"),
            ("CMakeLists.txt", lambda text: text.replace("project(oskiver VERSION",
                                                         "project(oskiver", 1),
             "CMakeLists.txt has no project(oskiver VERSION ...) line"),
        ]
        for name, change, told in cases:
            with self.subTest(name):
                tree = self.path("tree")
                shutil.rmtree(tree, ignore_errors=True)
                for kept in (CHANGELOG, "CMakeLists.txt") + PAGES:
                    os.makedirs(os.path.dirname(os.path.join(tree, kept)), exist_ok=True)
                    shutil.copy(os.path.join(ROOT, kept), os.path.join(tree, kept))
                self.assertEqual(self.check(tree).returncode, 0, "the copied tree is refused")
                with open(os.path.join(tree, name), "r+", encoding="utf-8") as f:
                    changed = change(f.read())
                    f.seek(0)
                    f.truncate()
                    f.write(changed)
                checked = self.check(tree)
                self.assertEqual(checked.returncode, 1, checked.stderr)
                self.assertEqual(checked.stdout, b"")
                self.assertIn(told, checked.stderr.decode())
