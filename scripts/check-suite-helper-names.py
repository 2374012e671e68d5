#!/usr/bin/env python3
"""Each test suite compiles as one translation unit (docs/building.md), so a file-local helper
function of one name in two files of a suite is either a redefinition (the build fails) or two
overloads side by side, where a call may silently pick the other file's one. Lists every
function name defined at file scope in more than one source of a suite and fails when there is
one. A suite is a folder under tests/ with its .cpp files and the sources its CMakeLists.txt
adds from elsewhere (${PROJECT_SOURCE_DIR}/tests/...)."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTS = ROOT / "tests"
# A function that starts at the first column: a return type, then the name and its opening
# parenthesis ("std::string Differences(", "static bool Contains("). Members defined out of
# their class ("void Fixture::SetUp(") do not match: their class keeps them apart.
FUNCTION = re.compile(r"^(?:(?:static|inline|constexpr)\s+)*(?:[\w:<>,*&]+\s+)+[*&]?(\w+)\s*\(")
NOT_A_TYPE = ("return", "using", "namespace", "class", "struct", "enum", "typedef", "template",
              "else", "delete", "throw", "case", "goto")
ADDED_SOURCE = re.compile(r"\$\{PROJECT_SOURCE_DIR\}/(tests/\S+?\.cpp)")


def names_in(path):
    names = set()
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if not line or line[0] in " \t#/}*" or line.startswith(NOT_A_TYPE):
            continue
        match = FUNCTION.match(line)
        if match:
            names.add(match.group(1))
    return names


def main():
    status = 0
    for folder in sorted(p for p in TESTS.iterdir() if p.is_dir()):
        sources = sorted(folder.glob("*.cpp"))
        cmake = folder / "CMakeLists.txt"
        if cmake.exists():
            sources += [ROOT / s for s in ADDED_SOURCE.findall(cmake.read_text()) if (ROOT / s).exists()]
        seen = {}
        for source in sources:
            for name in names_in(source):
                seen.setdefault(name, []).append(source.relative_to(ROOT).as_posix())
        for name, files in sorted(seen.items()):
            if len(files) > 1:
                print(f"{folder.relative_to(ROOT)}: {name} is defined in {', '.join(files)}; "
                      "give each file's helper a name of its own or share one from tests/support",
                      file=sys.stderr)
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
