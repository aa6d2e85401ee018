// The record formats of the static information: what the analysis writes
// into the GLM, GLN (unit records) and GLC (set records) repositories about
// the entities and procedures of the analysed program. Field numbers are
// those of the 14 integers of an entry (glh_entry). The formats are
// documented for writers in docs/static-information-format.md.
#pragma once

#include <cstdint>

namespace glh {

// Entry kinds (field 3) of unit records.
constexpr std::int32_t kUnitClassKind = 10;       // class, struct or union (C, C++)
constexpr std::int32_t kUnitNamespaceKind = 11;   // namespace (C++)
constexpr std::int32_t kUnitTypeKind = 37;        // class or interface (Java, C#)
constexpr std::int32_t kUnitPackageKind = 38;     // package or namespace (Java, C#)
constexpr std::int32_t kUnitProcedureDeclarationKind = 40;
constexpr std::int32_t kUnitProcedureEntryKind = 41;
constexpr std::int32_t kUnitDataDeclarationKind = 42;

// Entry kinds of set records (GLC).
constexpr std::int32_t kSetEntityKind = 1;
constexpr std::int32_t kSetProcedureDeclarationKind = 30;
constexpr std::int32_t kSetProcedureEntryKind = 60;

// Fields of an entity record (unit kinds 10, 11, 37, 38; set kind 1).
constexpr int kFieldNumber = 0;          // entity or declaration number, 1 and up, unique in its module
constexpr int kFieldModule = 1;          // module number
constexpr int kFieldFirstLine = 2;       // first line; the line of a declaration
constexpr int kFieldLastLine = 5;        // last line
constexpr int kFieldAttributes = 6;      // attribute bits
constexpr int kFieldEnclosing = 7;       // number of the enclosing entity (owner of a declaration) in the same module; 0 none
constexpr int kFieldSetEntityKind = 8;   // set kind 1 only: the entity kind

// Fields of a procedure entry (unit kind 41, set kind 60).
constexpr int kFieldProcedureNumber = 2;      // procedure number of the body in its module
constexpr int kFieldDeclarationNumber = 7;    // number of the declaration the body belongs to
constexpr int kFieldDeclarationModule = 8;    // module of that declaration; 0 or less: the entry's own module

// Entity kinds of the store.
constexpr std::int32_t kEntityClass = 4;
constexpr std::int32_t kEntityNamespace = 5;

// Attribute bits of field 6 and the flags they give.
constexpr std::int32_t kBitDefinition = 0x1;     // gives kFlagDefinition
constexpr std::int32_t kBitClassType = 0x10;     // gives kFlagClass
constexpr std::int32_t kBitTemplate = 0x40;      // gives kFlagTemplate
constexpr std::int32_t kBitSystemHeader = 0x80;  // gives kFlagSystemHeader
constexpr std::int32_t kBitAnonymous = 0x1000;   // gives kFlagAnonymous

constexpr std::uint32_t kFlagDefinition = 1;
constexpr std::uint32_t kFlagAnonymous = 2;
constexpr std::uint32_t kFlagClass = 4;  // the class flag: placed as a class whatever the kind
constexpr std::uint32_t kFlagTemplate = 64;
constexpr std::uint32_t kFlagSystemHeader = 128;

// The value text an analysis writes for an anonymous entity (any non-empty
// text does, with kBitAnonymous set).
constexpr const char* kAnonymousPlaceholder = "<anonymous>";

// Declaration lists of the store, as the lookup at a line selects them.
constexpr int kProcedureDeclarationList = 1;
constexpr int kDataDeclarationList = 2;

}  // namespace glh
