#!/bin/bash
# Makes the PDF fixtures. Needs python3 and qpdf. Run from anywhere.
#   render-pages.pdf           six pages of known box sizes and rotation (platform-fixtures.py)
#   render-locked.pdf          the same, encrypted with a user password ("user")
#   render-open-encrypted.pdf  the same, encrypted with an empty user password: opens unlocked
#   slow-page.pdf              a page that costs a million text operations through nested forms
#   stream-bomb.pdf            a catalog XMP stream of 1.8 KB that inflates to 1 GiB
#   snapshot-plain.pdf         a page with a dated comment, properties, XMP, an attachment and "/ByteRange"
#   snapshot-encrypted.pdf     the same, encrypted (AES-128) with an empty user password: opens unlocked
#   findings.pdf               ../jpeg/tagged.jpg placed four ways, private app data, comments and a
#                              form widget (findings-fixture.py)
#   revisions.pdf              four saves: Qt's PDF writer (make-writer-pdf.cpp); exiftool's update with
#                              Title, Author, Keywords, a custom key and XMP; two updates by hand that
#                              replace the page's text, the second also with another author and a ModDate
#   filters.pdf                page content in every standard filter, no image (wild-fixtures.py)
#   saves-photo.pdf            three saves after the first, the last placing ../jpeg/tagged.jpg twice
#   form-cut-short.pdf         a form filled in and saved again, appearances in Flate without a final block
#   signed.pdf                 a signature field signed in a save of its own (the signature's bytes a placeholder)
#   usage-rights.pdf           a form with the catalog's /Perms /UR3 usage-rights signature
#   deep-info.pdf              /Info and a hidden comment each holding a value nested 501 arrays deep
#   slow-pages.pdf             sixty pages sharing one content stream of a million text operations
#   need-appearances.pdf       a form of twenty fields whose characters their font lacks, laid out by the reader
# Also needs g++, Qt 6 and exiftool for revisions.pdf.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in render-pages slow-page stream-bomb snapshot-plain; do
  python3 platform-fixtures.py "$name" > "$name.pdf"
done
python3 findings-fixture.py ../jpeg/tagged.jpg > findings.pdf
for name in filters form-cut-short signed usage-rights deep-info slow-pages need-appearances; do
  python3 wild-fixtures.py "$name" > "$name.pdf"
done
python3 wild-fixtures.py saves-photo ../jpeg/tagged.jpg > saves-photo.pdf
# qpdf picks a random identifier, IV and file key; --static-id and --static-aes-iv fix the first two.
qpdf --static-id --static-aes-iv --encrypt user owner 256 -- render-pages.pdf render-locked.pdf
qpdf --static-id --static-aes-iv --encrypt "" owner 256 -- render-pages.pdf render-open-encrypted.pdf
# With a 128-bit key the file key follows from the password and the identifier: reproducible.
qpdf --static-id --static-aes-iv --encrypt "" owner 128 --use-aes=y -- snapshot-plain.pdf snapshot-encrypted.pdf

g++ -std=c++17 -fPIC make-writer-pdf.cpp -o "$work/writer" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/writer" "$work/writer.pdf"
# exiftool writes custom information keys only when a configuration names them.
cat > "$work/exiftool.config" <<'CONFIG'
%Image::ExifTool::UserDefined = (
    'Image::ExifTool::PDF::Info' => { SourceModified => { } },
);
1;
CONFIG
exiftool -config "$work/exiftool.config" -q -overwrite_original -Title="Quarterly report" -Author="Jane Example" \
  -Keywords="finance, draft" -SourceModified="D:20240501102030+02'00'" -XMP-dc:Creator="Jane Example" \
  -XMP-xmp:CreateDate="2024:05:01 10:20:30+02:00" "$work/writer.pdf"
python3 platform-fixtures.py revisions "$work/writer.pdf" > revisions.pdf
