# Writes the text of IN into OUT as `extern const char ArchiveResourceScript[]`.
file(READ ${IN} text)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\nextern const char ArchiveResourceScript[];\nconst char ArchiveResourceScript[] = R\"RCTEXT(${text})RCTEXT\";\n")
