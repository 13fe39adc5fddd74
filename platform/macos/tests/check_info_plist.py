#!/usr/bin/env python3
"""Checks the bundle's Info.plist, filled in as the Apple build fills it, and its icons.

usage: check_info_plist.py INFO_PLIST EXECUTABLE BUNDLE_ID ICON.png...

macOS reads these files only when the bundle starts; a slip here (a string where a
boolean belongs, a placeholder left unfilled, an executable name that is not the
program's) would otherwise show first on a Mac, as an app with a Dock icon or none at all.
"""
import plistlib
import re
import struct
import sys
from pathlib import Path


def png_size(path):
    data = Path(path).read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def main(argv):
    plist_path, executable, bundle_id, *icons = argv[1:]
    problems = []
    with open(plist_path, "rb") as f:
        info = plistlib.load(f)

    # (key, what it must be, why)
    expected = [
        ("CFBundleExecutable", executable, "the program inside Contents/MacOS"),
        ("CFBundleIdentifier", bundle_id, "the identity the login-item service registers"),
        ("CFBundlePackageType", "APPL", "an application bundle"),
        ("LSUIElement", True, "no Dock icon and no menu bar of its own: a menu-bar-only program"),
        ("NSPrincipalClass", "NSApplication", "the application class"),
    ]
    for key, want, why in expected:
        got = info.get(key)
        # `True == 1` in Python: insist on the plist's own boolean.
        if got != want or type(got) is not type(want):
            problems.append(f"{key} is {got!r}, wants {want!r} ({why})")

    # zanbaruq://... URLs reach the program through Launch Services only if it declares the scheme.
    schemes = [
        scheme
        for url_type in info.get("CFBundleURLTypes", [])
        if isinstance(url_type, dict)
        for scheme in url_type.get("CFBundleURLSchemes", [])
    ]
    if schemes.count("zanbaruq") != 1:
        problems.append(f"CFBundleURLTypes declares the scheme zanbaruq {schemes.count('zanbaruq')} times, wants once")
    # The command line sends Apple events; without a reason macOS refuses them without asking.
    reason = info.get("NSAppleEventsUsageDescription")
    if not isinstance(reason, str) or not reason.strip():
        problems.append("NSAppleEventsUsageDescription is missing: the command line could not reach the program")

    minimum = info.get("LSMinimumSystemVersion", "")
    if not re.fullmatch(r"\d+(\.\d+)*", str(minimum)) or tuple(int(p) for p in minimum.split(".")) < (13,):
        problems.append(f"LSMinimumSystemVersion is {minimum!r}: launch at login needs macOS 13")

    for key, value in info.items():
        if isinstance(value, str) and ("${" in value or re.search(r"@\w+@", value) or not value):
            problems.append(f"{key} is not filled in: {value!r}")

    # Each icon's @2x file is the same picture at twice the pixels, for Retina bars.
    sizes = {}
    for icon in icons:
        size = png_size(icon)
        if size is None:
            problems.append(f"{icon} is not a PNG")
        sizes[Path(icon).name] = size
    for name, size in sizes.items():
        if name.endswith("@2x.png") or size is None:
            continue
        double = sizes.get(name.replace(".png", "@2x.png"))
        if double is None:
            problems.append(f"{name} has no @2x variant")
        elif double != (size[0] * 2, size[1] * 2):
            problems.append(f"{name} is {size}, its @2x variant {double}")

    for p in problems:
        print("Info.plist check:", p)
    print(f"{plist_path}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
