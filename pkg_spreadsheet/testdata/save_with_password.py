#!/usr/bin/python3
# Saves a workbook with a password through LibreOffice's UNO interface (Debian's python3-uno),
# which its command line cannot do: save_with_password.py <source> <target> <filter name>
# [password] (default "geheim"). The libreoffice-encrypted* fixtures are saved so (see
# make_fixtures.sh).
import subprocess, sys, tempfile, time, uno
from com.sun.star.beans import PropertyValue
def prop(n, v):
    p = PropertyValue(); p.Name = n; p.Value = v; return p
src, dst, filt = sys.argv[1], sys.argv[2], sys.argv[3]
password = sys.argv[4] if len(sys.argv) > 4 else "geheim"
office = subprocess.Popen(["soffice", "-env:UserInstallation=" + uno.systemPathToFileUrl(tempfile.mkdtemp(prefix="duvo-uno-")), "--headless", "--norestore",
    "--accept=socket,host=127.0.0.1,port=2099;urp;"])
ctx = None
for i in range(100):
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = resolver.resolve("uno:socket,host=127.0.0.1,port=2099;urp;StarOffice.ComponentContext")
        break
    except Exception:
        time.sleep(0.2)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0, (prop("Hidden", True),))
doc.storeToURL(uno.systemPathToFileUrl(dst), (prop("FilterName", filt), prop("Password", password)))
doc.close(True)
try: desktop.terminate()
except Exception: pass
office.wait(timeout=30)
