#!/usr/bin/python3
# Checks a Windows executable's version information and manifest:
#   check-resources.py VERSION COMPANY FILE...
# The version information must name the version and the company; the
# manifest must ask for Windows 10/11, per-monitor DPI awareness, the UTF-8
# active code page and no elevation. One line per file; exit code 1 when a
# file falls short. Needs python3-pefile.
import re
import sys

import pefile

WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_MANIFEST = 24


def strings(pe):
    out = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    out.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return out


def manifest(pe):
    for kind in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if kind.id == RT_MANIFEST:
            data = kind.directory.entries[0].directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size).decode("utf-8", "replace")
    return ""


def check(path, version, company):
    pe = pefile.PE(path, fast_load=False)
    found = strings(pe)
    text = manifest(pe)
    faults = []
    for key in ("FileVersion", "ProductVersion"):
        if not found.get(key, "").startswith(version):
            faults.append(f"{key} {found.get(key)!r}, not {version}")
    if found.get("CompanyName") != company:
        faults.append(f"CompanyName {found.get('CompanyName')!r}")
    if not found.get("ProductName"):
        faults.append("no ProductName")
    needed = {
        "Windows 10/11": WINDOWS_10 in text,
        "per-monitor DPI awareness": re.search(r"<dpiAwareness[^>]*>\s*PerMonitorV2", text) is not None,
        "UTF-8 code page": re.search(r"<activeCodePage[^>]*>\s*UTF-8\s*<", text) is not None,
        "asInvoker": 'level="asInvoker"' in text,
    }
    faults += [f"manifest without {what}" for what, ok in needed.items() if not ok]
    name = path.rsplit("/", 1)[-1]
    if faults:
        print(f"{name}: " + "; ".join(faults))
        return False
    print(f"{name}: {found['ProductName']} {found['FileVersion']}, {found['CompanyName']}; manifest: "
          + ", ".join(needed))
    return True


def main():
    if len(sys.argv) < 4:
        print("usage: check-resources.py VERSION COMPANY FILE...", file=sys.stderr)
        return 2
    version, company = sys.argv[1], sys.argv[2]
    results = [check(path, version, company) for path in sys.argv[3:]]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
