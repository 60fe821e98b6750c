// The JSON layer: one strict reader, one writer, and declarative record
// mappings for every command argument, command result and stored document.
//
//   parse(text)                      -> Value tree or Error (with position)
//   read<T>(value, options)          -> T or Error (command arguments)
//   read_document<T>(text, options)  -> T or Error " at line L column C"
//   to_compact_string(x) / to_indented_string(x) / write(out, x, style)
//
// Record mappings are declared with json_mapping(tag<T>) (record.h).
#pragma once

#include "json/base64.h"
#include "json/number.h"
#include "json/parse.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/stored_cell.h"
#include "json/value.h"
#include "json/write.h"
