; Tavrel address book template: the text fields of the people table.
; Code page 932. One section per field; see adlist/AddressTemplate.h for the keys.

[‚æ‚İ‚ª‚È]
type=h
size=64
key=1

[–¼‘O‚P]
type=n
size=30

[‚dƒ[ƒ‹]
type=e
size=50

[”õl‚P]
type=m
size=128

[”õl‚Q]
type=m
size=128

[”õl‚R]
type=m
size=128
