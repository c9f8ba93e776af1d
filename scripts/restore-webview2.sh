#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2, one pinned version) for the
# Windows window: WebView2.h and WebView2Loader.dll. The .NET SDK's `dotnet restore` fetches it
# into a folder outside the repository, $EXPENSES_WEBVIEW2_ROOT, at the version pinned in
# host/shell/win/webview2.version (both from scripts/lib/cache-dirs.sh). Prints the package's
# native folder (the one the build takes as EXPENSES_WEBVIEW2_DIR) on standard output. Without
# dotnet it says so in one line on standard error and exits 3. Safe to run again: nothing is
# fetched twice.
set -euo pipefail
source "$(dirname "$0")/lib/cache-dirs.sh"
version=$EXPENSES_WEBVIEW2_VERSION
root=$EXPENSES_WEBVIEW2_ROOT
native=$EXPENSES_WEBVIEW2_DIR

if [ ! -f "$native/include/WebView2.h" ]; then
  if ! command -v dotnet >/dev/null; then
    echo "restore-webview2: no dotnet here; the Windows window needs the .NET SDK to restore Microsoft.Web.WebView2 $version (see README)" >&2
    exit 3
  fi
  mkdir -p "$root"
  # A project that exists only to name the package; restore fetches it and builds nothing.
  cat > "$root/restore.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$version" />
  </ItemGroup>
</Project>
PROJ
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$root/restore.csproj" --packages "$root/packages" >&2
  [ -f "$native/include/WebView2.h" ] || { echo "restore-webview2: the package has no WebView2.h" >&2; exit 1; }
fi
echo "$native"
