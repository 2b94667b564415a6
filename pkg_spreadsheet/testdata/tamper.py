#!/usr/bin/python3
# Writes copies of encrypted fixtures with one byte of their encrypted data changed, as a
# file changed on its way would be (see make_fixtures.sh): the agile xlsx's EncryptedPackage
# stream (olefile, Debian's python3-olefile), and the ods's encrypted content.xml past its
# first kilobyte, the archive's checksums made anew (zipfile).
import shutil, sys, zipfile, olefile
here = sys.argv[1]
xlsx = here + "/officecrypto-tampered.xlsx"
shutil.copy(here + "/officecrypto-encrypted.xlsx", xlsx)
with olefile.OleFileIO(xlsx, write_mode=True) as ole:
    data = bytearray(ole.openstream("EncryptedPackage").read())
    data[len(data) // 2] ^= 0x01
    ole.write_stream("EncryptedPackage", bytes(data))
with zipfile.ZipFile(here + "/libreoffice-encrypted.ods") as src, \
     zipfile.ZipFile(here + "/libreoffice-tampered.ods", "w") as dst:
    for info in src.infolist():
        data = bytearray(src.read(info))
        if info.filename == "content.xml":
            data[2000] ^= 0x01
        dst.writestr(info, bytes(data))
