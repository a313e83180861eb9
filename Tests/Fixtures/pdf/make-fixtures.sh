#!/bin/bash
# Makes the PDF fixtures. Needs python3 and qpdf. Run from anywhere.
#   render-pages.pdf           six pages of known box sizes and rotation (platform-fixtures.py)
#   render-locked.pdf          the same, encrypted with a user password ("user")
#   render-open-encrypted.pdf  the same, encrypted with an empty user password: opens unlocked
#   slow-page.pdf              a page that costs a million text operations through nested forms
#   stream-bomb.pdf            a catalog XMP stream of 1.8 KB that inflates to 1 GiB
set -euo pipefail
cd "$(dirname "$0")"

for name in render-pages slow-page stream-bomb; do
  python3 platform-fixtures.py "$name" > "$name.pdf"
done
# qpdf picks a random file identifier and salt; --static-id and --static-aes-iv keep reruns identical.
qpdf --static-id --static-aes-iv --encrypt user owner 256 -- render-pages.pdf render-locked.pdf
qpdf --static-id --static-aes-iv --encrypt "" owner 256 -- render-pages.pdf render-open-encrypted.pdf
