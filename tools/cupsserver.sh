#!/usr/bin/env bash
# Starts or stops a private CUPS scheduler for the printing tests: its own
# configuration and spool under $CUPSDIR (default /tmp/scriv-cups), reached
# only through the socket $CUPSDIR/cups.sock (tests set CUPS_SERVER to it),
# never the machine's own printing system. Two queues come with it, both
# printing into files under $CUPSDIR/out: "scrivtest" (the default) accepts
# jobs, "scrivreject" rejects them. Tests add queues of their own with the
# same driver ($CUPSDIR/conf/scrivtest.ppd: Letter, Legal and A4).
set -euo pipefail
cmd=${1:-start}
# lpadmin, lpstat and cupsd live in sbin, which a plain user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin
CUPSDIR=${CUPSDIR:-/tmp/scriv-cups}
sock=$CUPSDIR/cups.sock
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || { echo "cupsserver: cupsd not found" >&2; exit 1; }

case "$cmd" in
start)
  if [ -S "$sock" ] && lpstat -h "$sock" -r >/dev/null 2>&1; then echo "cupsserver: already running"; exit 0; fi
  rm -rf "$CUPSDIR"
  mkdir -p "$CUPSDIR"/{conf/ppd,conf/ssl,state,cache,spool/tmp,log,out}
  chmod 755 "$CUPSDIR" "$CUPSDIR/conf" "$CUPSDIR/out"
  chmod 1777 "$CUPSDIR/spool/tmp"
  cat > "$CUPSDIR/conf/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
DefaultPolicy open
<Policy open>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
  cat > "$CUPSDIR/conf/cups-files.conf" <<CONF
ServerRoot $CUPSDIR/conf
StateDir $CUPSDIR/state
CacheDir $CUPSDIR/cache
RequestRoot $CUPSDIR/spool
TempDir $CUPSDIR/spool/tmp
AccessLog $CUPSDIR/log/access_log
ErrorLog $CUPSDIR/log/error_log
PageLog $CUPSDIR/log/page_log
FileDevice Yes
Sandboxing Relaxed
CONF
  "$cupsd" -c "$CUPSDIR/conf/cupsd.conf" -s "$CUPSDIR/conf/cups-files.conf"
  for _ in $(seq 50); do
    lpstat -h "$sock" -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  lpstat -h "$sock" -r >/dev/null 2>&1 || { echo "cupsserver: did not start" >&2; cat "$CUPSDIR/log/error_log" >&2 || true; exit 1; }
  # The queues' driver hands the PDF on unchanged, so the file holds what was sent.
  printf '#!/bin/sh\nexec cat "${6:--}"\n' > "$CUPSDIR/conf/scrivfilter"
  chmod 755 "$CUPSDIR/conf/scrivfilter"
  ppd="$CUPSDIR/conf/scrivtest.ppd"
  {
    printf '*PPD-Adobe: "4.3"\n*FormatVersion: "4.3"\n*FileVersion: "1.0"\n*LanguageVersion: English\n'
    printf '*LanguageEncoding: ISOLatin1\n*PCFileName: "SCRIVTST.PPD"\n*Manufacturer: "Scrivana"\n'
    printf '*Product: "(Scrivana test printer)"\n*ModelName: "Scrivana test printer"\n'
    printf '*ShortNickName: "Scrivana test printer"\n*NickName: "Scrivana test printer"\n'
    printf '*PSVersion: "(3010.000) 0"\n*LanguageLevel: "3"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n'
    printf '*FileSystem: False\n*Throughput: "1"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n'
    printf '*cupsFilter: "application/pdf 0 %s"\n' "$CUPSDIR/conf/scrivfilter"
    for ui in PageSize PageRegion; do
      printf '*OpenUI *%s: PickOne\n*OrderDependency: 10 AnySetup *%s\n*Default%s: Letter\n' $ui $ui $ui
      printf '*%s Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"\n' $ui
      printf '*%s Legal/US Legal: "<</PageSize[612 1008]>>setpagedevice"\n' $ui
      printf '*%s A4/A4: "<</PageSize[595 842]>>setpagedevice"\n' $ui
      printf '*CloseUI: *%s\n' $ui
    done
    printf '*DefaultImageableArea: Letter\n*ImageableArea Letter: "18 18 594 774"\n'
    printf '*ImageableArea Legal: "18 18 594 990"\n*ImageableArea A4: "18 18 577 824"\n'
    printf '*DefaultPaperDimension: Letter\n*PaperDimension Letter: "612 792"\n'
    printf '*PaperDimension Legal: "612 1008"\n*PaperDimension A4: "595 842"\n'
  } > "$ppd"
  lpadmin -h "$sock" -p scrivtest -E -v "file://$CUPSDIR/out/scrivtest.pdf" -P "$ppd" 2>/dev/null
  lpadmin -h "$sock" -p scrivreject -E -v "file://$CUPSDIR/out/scrivreject.pdf" -P "$ppd" 2>/dev/null
  cupsreject -h "$sock" -r "closed for the tests" scrivreject
  lpadmin -h "$sock" -d scrivtest
  echo "cupsserver: running on $sock"
  ;;
stop)
  if [ -f "$CUPSDIR/state/cupsd.pid" ]; then
    pid=$(cat "$CUPSDIR/state/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  echo "cupsserver: stopped"
  ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
