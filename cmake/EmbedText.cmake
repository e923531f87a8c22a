# Writes the text of IN into OUT as `extern const char ArchiveResourceScript[]`,
# and the text of IDS (the header of numbers that IN includes) as
# `extern const char ArchiveResourceIds[]`.
file(READ ${IN} text)
file(READ ${IDS} ids)
file(WRITE ${OUT} "// Generated from ${IN} and ${IDS}; do not edit.\nextern const char ArchiveResourceScript[];\nconst char ArchiveResourceScript[] = R\"RCTEXT(${text})RCTEXT\";\nextern const char ArchiveResourceIds[];\nconst char ArchiveResourceIds[] = R\"RCTEXT(${ids})RCTEXT\";\n")
