#!/usr/bin/python3
"""Reads the built Windows program's PE headers and resources and checks every value the
program must carry: GUI subsystem 6.0, no MinGW runtime DLL, libcsv and libheif (LGPL) as DLLs of their own,
every other DLL it imports either Windows' own or beside it, the version block, the icon group
and the manifest, all in language 1033.

    check_exe_resources.py PROGRAM.exe ICON.ico
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The system DLLs the program may import; any other must ship beside it. (WebView2Loader.dll is
# loaded at run time, not imported.)
WINDOWS_DLLS = {"advapi32.dll", "bcrypt.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "shell32.dll",
                "shlwapi.dll", "user32.dll"}
EN_US = 1033

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def resources(pe):
    """{type: {id: [(language, bytes)]}}"""
    out = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in directory.entries if directory else []:
        for name_entry in type_entry.directory.entries:
            key = name_entry.id if name_entry.id is not None else str(name_entry.name)
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                out.setdefault(type_entry.id, {}).setdefault(key, []).append(
                    (lang_entry.id, pe.get_data(data.OffsetToData, data.Size)))
    return out


def ico_images(path):
    """The images of an .ico file in file order: (width, height, planes, bits, bytes)."""
    raw = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", raw, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        w, h, _, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", raw, 6 + 16 * i)
        images.append((w or 256, h or 256, planes, bits, raw[offset:offset + size]))
    return images


def check_headers(pe, exe):
    check("machine", pe.FILE_HEADER.Machine, 0x8664)
    check("subsystem (2 = Windows GUI)", pe.OPTIONAL_HEADER.Subsystem, 2)
    check("subsystem version", (pe.OPTIONAL_HEADER.MajorSubsystemVersion, pe.OPTIONAL_HEADER.MinorSubsystemVersion),
          (6, 0))
    dlls = sorted(e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    mingw = [d for d in dlls if d.startswith(("libstdc++", "libgcc", "libwinpthread"))]
    check("MinGW runtime DLLs needed", mingw, [])
    check("libcsv imported from a DLL of its own", any(d.startswith("libcsv") for d in dlls), True)
    check("libheif imported from a DLL of its own", "libheif.dll" in dlls, True)
    beside = {name.lower() for name in os.listdir(os.path.dirname(os.path.abspath(exe)))}
    check("DLLs needed that are neither Windows' own nor beside the program",
          [d for d in dlls if d not in WINDOWS_DLLS and d not in beside], [])


def check_languages(res):
    for rtype, by_id in res.items():
        for rid, entries in by_id.items():
            check(f"languages of resource {rtype}/{rid}", [lang for lang, _ in entries], [EN_US])


def check_icons(res, ico_path):
    check("icon groups", sorted(res.get(RT_GROUP_ICON, {})), [32512])
    group = res[RT_GROUP_ICON][32512][0][1]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    check("icon group kind", kind, 1)
    images = ico_images(ico_path)
    check("icon.ico's sizes (as committed)", [w for w, *_ in images], [32, 16, 24, 48, 64, 256])
    entries = []
    for i in range(count):
        w, h, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        data = res.get(RT_ICON, {}).get(icon_id, [(None, b"")])[0][1]
        check(f"size recorded for icon image {i}", size, len(data))
        entries.append((w or 256, h or 256, planes, bits, data))
    check("icon images (size, planes, bits)", [e[:4] for e in entries],
          [(s, s, 1, 32) for s in (32, 16, 24, 48, 64, 256)])
    for i, entry in enumerate(entries):
        if not entry[4].startswith(b"\x89PNG\r\n\x1a\n"):
            failures.append(f"icon image {i} is not stored as PNG")
    check("icon image bytes equal icon.ico's, in order", [e[4] for e in entries] == [im[4] for im in images], True)
    check("icon images present", len(res.get(RT_ICON, {})), 6)


def check_manifest(res):
    check("manifests", sorted(res.get(RT_MANIFEST, {})), [1])
    root = ET.fromstring(res[RT_MANIFEST][1][0][1])
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    check("manifest root", root.tag, ns + "assembly")
    check("manifest version", root.get("manifestVersion"), "1.0")
    # The one dependency and the DPI setting: no execution level, no compatibility list.
    asm3 = "{urn:schemas-microsoft-com:asm.v3}"
    check("manifest elements", [child.tag for child in root], [ns + "dependency", asm3 + "application"])
    dependent = list(root[0])
    check("dependency elements", [c.tag for c in dependent], [ns + "dependentAssembly"])
    identities = list(dependent[0])
    check("dependentAssembly elements", [c.tag for c in identities], [ns + "assemblyIdentity"])
    check("Common-Controls identity", dict(identities[0].attrib), {
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    })
    check("identity children", list(identities[0]), [])
    # Per-monitor DPI awareness (v2 where Windows has it, else v1): the window scales itself.
    application = root[1]
    check("application elements", [c.tag for c in application], [asm3 + "windowsSettings"])
    settings = {c.tag: (c.text or "").strip() for c in application[0]}
    check("DPI settings", settings, {
        "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true/pm",
        "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness": "PerMonitorV2, PerMonitor",
    })


def check_version(pe, res):
    check("version blocks", sorted(res.get(RT_VERSION, {})), [1])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        failures.append("no version block")
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    check("file version", (fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0x00000000))
    check("product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0x00000000))
    check("file flags mask", fixed.FileFlagsMask, 0x3F)
    check("file flags", fixed.FileFlags, 0)
    check("file OS", fixed.FileOS, 0x00040004)
    check("file type", fixed.FileType, 1)
    check("file subtype", fixed.FileSubtype, 0)
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        key = info.Key.decode() if isinstance(info.Key, bytes) else info.Key
        if key == "StringFileInfo":
            for table in info.StringTable:
                lang = table.LangID.decode() if isinstance(table.LangID, bytes) else table.LangID
                tables.append((lang, {k.decode(): v.decode() for k, v in table.entries.items()}))
        elif key == "VarFileInfo":
            for var in info.Var:
                translations.append({k.decode(): v for k, v in var.entry.items()})
    check("string tables", tables, [("000004b0", {
        "CompanyName": "parvella",
        "FileDescription": "Parvella Expenses",
        "FileVersion": "0.1.0",
        "ProductName": "Parvella Expenses",
        "ProductVersion": "0.1.0",
    })])
    check("translations", translations, [{"Translation": "0x0000 0x04b0"}])


def main():
    exe, ico = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe)
    check_headers(pe, exe)
    res = resources(pe)
    check("resource types", sorted(res), sorted([RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST]))
    check_languages(res)
    if RT_GROUP_ICON in res:
        check_icons(res, ico)
    if RT_MANIFEST in res:
        check_manifest(res)
    check_version(pe, res)
    for f in failures:
        print("FAIL", f)
    if failures:
        return 1
    print(f"{exe}: headers and resources as required")
    return 0


if __name__ == "__main__":
    sys.exit(main())
