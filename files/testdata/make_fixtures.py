#!/usr/bin/env python3
"""Writes the small fixture files of the content extraction tests.

    text.pdf       one page with a line of text
    scanned.pdf    one page with a drawn box and no text
    encrypted.pdf  text behind a user password (RC4, 40-bit key)
    corrupt.pdf    a PDF header followed by damage
    long.pdf       600 pages sharing one compressed content stream: about
                   3 MB of text with accented letters
    printed.png    about 800 x 200 pixels of printed text (cairo, through a
                   small C program built on the fly)

Run from anywhere: python3 files/testdata/make_fixtures.py
"""
import hashlib
import os
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def write_pdf(path, objects, trailer_extra=b""):
    """objects: list of bodies (bytes), numbered from 1; object 1 is the catalog."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n" % (len(objects) + 1)
    out += b"0000000000 65535 f \n"
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R " % (len(objects) + 1) + trailer_extra + b">>\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as f:
        f.write(out)


def stream(data, extra=b""):
    return b"<< /Length %d " % len(data) + extra + b">>\nstream\n" + data + b"\nendstream"


FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def one_page(content):
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        stream(content),
        FONT,
    ]


TEXT = b"BT /F1 24 Tf 72 700 Td (Quarterly report of the garden club) Tj ET"


def text_pdf():
    write_pdf(os.path.join(HERE, "text.pdf"), one_page(TEXT))


def scanned_pdf():
    write_pdf(os.path.join(HERE, "scanned.pdf"), one_page(b"0.2 g 72 500 300 200 re f"))


def encrypted_pdf():
    user, owner = b"secret", b"owner"
    file_id = hashlib.md5(b"vantrel fixture").digest()
    permissions = -4
    o = rc4(hashlib.md5((owner + PAD)[:32]).digest()[:5], (user + PAD)[:32])
    key = hashlib.md5((user + PAD)[:32] + o + permissions.to_bytes(4, "little", signed=True) + file_id).digest()[:5]
    u = rc4(key, PAD)

    def object_key(number):
        return hashlib.md5(key + number.to_bytes(3, "little") + (0).to_bytes(2, "little")).digest()[:10]

    objects = one_page(TEXT)
    objects[3] = stream(rc4(object_key(4), TEXT))
    objects.append(b"<< /Filter /Standard /V 1 /R 2 /O <" + o.hex().encode() + b"> /U <" + u.hex().encode() +
                   b"> /P %d >>" % permissions)
    extra = b"/Encrypt 6 0 R /ID [<" + file_id.hex().encode() + b"> <" + file_id.hex().encode() + b">] "
    write_pdf(os.path.join(HERE, "encrypted.pdf"), objects, extra)


def corrupt_pdf():
    with open(os.path.join(HERE, "corrupt.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R\n\x00\x01garbage, no pages, no xref\n")


def long_pdf():
    # 60 lines of 88 characters per page; "\351" is e-acute in WinAnsi, two
    # bytes in UTF-8, so the text cut must mind character boundaries.
    line = b"Caf\\351 r\\351sum\\351 of the long archive, line after line of plain text to extract"
    text = line.replace(b"\\351", b"e")
    assert len(text) < 90
    content = b"BT /F1 8 Tf 20 780 Td 11 TL " + b" ".join(b"(" + line + b") '" for _ in range(60)) + b" ET"
    pages = 600
    kids = b" ".join(b"%d 0 R" % (5 + i) for i in range(pages))
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages,
        stream(zlib.compress(content, 9), b"/Filter /FlateDecode "),
        FONT,
    ]
    for _ in range(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R"
                       b" /Resources << /Font << /F1 4 0 R >> >> >>")
    write_pdf(os.path.join(HERE, "long.pdf"), objects)


PNG_PROGRAM = r"""
#include <cairo.h>
int main(int argc, char** argv) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 200);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 44);
  cairo_move_to(cr, 30, 80);
  cairo_show_text(cr, "Invoice for the garden");
  cairo_move_to(cr, 30, 160);
  cairo_show_text(cr, "Total due: 42 dollars");
  cairo_destroy(cr);
  int rc = cairo_surface_write_to_png(s, argv[1]);
  cairo_surface_destroy(s);
  return rc == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
"""


def printed_png():
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "png.c")
        program = os.path.join(tmp, "png")
        with open(source, "w") as f:
            f.write(PNG_PROGRAM)
        flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "cairo"], text=True).split()
        subprocess.check_call(["cc", source, "-o", program] + flags)
        subprocess.check_call([program, os.path.join(HERE, "printed.png")])


if __name__ == "__main__":
    text_pdf()
    scanned_pdf()
    encrypted_pdf()
    corrupt_pdf()
    long_pdf()
    printed_png()
