// The virtual machine's error-message table and the formatting of error messages.
//
// Errors are raised by number. A message starts with "Error #" and the number; only a
// core with a debugger object appends ": " and the number's text, a template whose
// "%1" to "%3" are replaced by the thrower's arguments. Numbers the table does not know
// keep the bare "Error #N" form. The player's numbers have a list of their own beside
// this one (PlayerErrorMessages.h), built and searched the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovrik {

// Every numbered error of the virtual machine, sorted by number: X(name, number, text).
// A null text is a number raised without a text of its own; its message stays the bare
// "Error #N". Throwers use the names, as `errors::k<name>`.
#define OVRIK_VM_ERRORS(X) \
    X(OutOfMemory, 1000, "The system is out of memory.") \
    X(NotImplemented, 1001, "The method %1 is not implemented.") \
    X(InvalidPrecision, 1002, "Number.toPrecision has a range of 1 to 21. Number.toFixed and Number.toExponential have a range of 0 to 20. Specified value is not within expected range.") \
    X(InvalidRadix, 1003, "The radix argument must be between 2 and 36; got %1.") \
    X(InvokeOnIncompatibleObject, 1004, "Method %1 was invoked on an incompatible object.") \
    X(ArrayIndexNotInteger, 1005, "Array index is not a positive integer (%1).") \
    X(NotAFunction, 1006, "%1 is not a function.") \
    X(NotAConstructor, 1007, "Instantiation attempted on a non-constructor.") \
    X(AmbiguousBinding, 1008, "%1 is ambiguous; Found more than one matching binding.") \
    X(NullObject, 1009, "Cannot access a property or method of a null object reference.") \
    X(UndefinedTerm, 1010, "A term is undefined and has no properties.") \
    X(IllegalOpcode, 1011, "Method %1 contained illegal opcode %2 at offset %3.") \
    X(LastInstructionExceedsCodeSize, 1012, "The last instruction exceeded code size.") \
    X(FindPropertyWithoutScope, 1013, "Cannot call OP_findproperty when scopeDepth is 0.") \
    X(ClassNotFound, 1014, "Class %1 could not be found.") \
    X(IllegalSetDefaultXmlNamespace, 1015, "Method %1 cannot set default xml namespace") \
    X(DescendantsNotSupported, 1016, "Descendants operator (..) not supported on type %1.") \
    X(ScopeStackOverflow, 1017, "Scope stack overflow occurred.") \
    X(ScopeStackUnderflow, 1018, "Scope stack underflow occurred.") \
    X(GetScopeObjectOutOfBounds, 1019, "Getscopeobject %1 is out of bounds.") \
    X(CodeFallsOffEnd, 1020, "Code cannot fall off the end of a method.") \
    X(InvalidBranchTarget, 1021, "At least one branch target was not on a valid instruction in the method.") \
    X(VoidNotAllowed, 1022, "Type void may only be used as a function return type.") \
    X(StackOverflow, 1023, "Stack overflow occurred.") \
    X(StackUnderflow, 1024, "Stack underflow occurred.") \
    X(InvalidRegister, 1025, "An invalid register %1 was accessed.") \
    X(SlotExceedsCount, 1026, "Slot %1 exceeds slotCount=%2 of %3.") \
    X(MethodInfoExceedsCount, 1027, "Method_info %1 exceeds method_count=%2.") \
    X(StackDepthUnbalanced, 1030, "Stack depth is unbalanced. %1 != %2.") \
    X(ScopeDepthUnbalanced, 1031, "Scope depth is unbalanced. %1 != %2.") \
    X(CpoolIndexOutOfRange, 1032, "Cpool index %1 is out of range %2.") \
    X(CpoolEntryWrongType, 1033, "Cpool entry %1 is wrong type.") \
    X(CheckTypeFailed, 1034, "Type Coercion failed: cannot convert %1 to %2.") \
    X(IllegalSuperCall, 1035, "Illegal super expression found in method %1.") \
    X(AssignToMethod, 1037, nullptr) \
    X(CannotVerifyUntilReferenced, 1039, "Cannot verify method until it is referenced.") \
    X(NotAClass, 1041, nullptr) \
    X(NotAnAbcFile, 1042, "Not an ABC file.  major_version=%1 minor_version=%2.") \
    X(InvalidCodeLength, 1043, "Invalid code_length=%1.") \
    X(UnsupportedTraitsKind, 1045, "Unsupported traits kind=%1.") \
    X(MethodInfoBeforeDefinition, 1046, "MethodInfo-%1 referenced before definition.") \
    X(NoEntryPoint, 1047, "No entry point was found.") \
    X(ConvertToPrimitive, 1050, nullptr) \
    X(IllegalEarlyBinding, 1051, "Illegal early binding access to %1.") \
    X(InvalidURI, 1052, "Invalid URI passed to %1 function.") \
    X(IllegalOverride, 1053, "Illegal override of %1 in %2.") \
    X(IllegalExceptionHandler, 1054, "Illegal range or target offsets in exception handler.") \
    X(WriteSealed, 1056, "Cannot create property %1 on %2.") \
    X(OnlyMethods, 1057, "%1 can only contain methods.") \
    X(IllegalOperandType, 1058, "Illegal operand type: %1 must be %2.") \
    X(ClassInfoBeforeDefinition, 1059, "ClassInfo-%1 is referenced before definition.") \
    X(ClassInfoExceedsCount, 1060, "ClassInfo %1 exceeds class_count=%2.") \
    X(WrongArgumentCount, 1063, "Argument count mismatch on %1. Expected %2, got %3.") \
    X(MethodNotConstructor, 1064, "Cannot call method %1 as constructor.") \
    X(UndefinedVariable, 1065, "Variable %1 is not defined.") \
    X(FunctionBodyNotSupported, 1066, "The form function('function body') is not supported.") \
    X(IllegalNativeMethodBody, 1067, "Native method %1 has illegal method body.") \
    X(CannotReconcile, 1068, "%1 and %2 cannot be reconciled.") \
    X(ReadSealed, 1069, "Property %1 not found on %2 and there is no default value.") \
    X(AlreadyBound, 1071, "Function %1 has already been bound to %2.") \
    X(ZeroDispIdIllegal, 1072, "Disp_id 0 is illegal.") \
    X(WriteReadOnly, 1074, "Illegal write to read-only property %1 on %2.") \
    X(MathNotAFunction, 1075, "Math is not a function.") \
    X(MathNotAConstructor, 1076, "Math is not a constructor.") \
    X(ReadWriteOnly, 1077, "Illegal read of write-only property %1 on %2.") \
    X(IllegalOpMultinameCombination, 1078, "Illegal opcode/multiname combination: %1<%2>.") \
    X(NativeMethodsNotAllowed, 1079, "Native methods are not allowed in loaded code.") \
    X(IllegalNamespaceValue, 1080, "Illegal value for namespace.") \
    X(NoDefaultNamespace, 1082, "No default namespace has been set.") \
    X(XmlPrefixNotBound, 1083, "The prefix \"%1\" for element \"%2\" is not bound.") \
    X(XmlBadQName, 1084, "Element or attribute (\"%1\") does not match QName production: QName::=(NCName':')?NCName.") \
    X(XmlUnterminatedElementType, 1085, "The element type \"%1\" must be terminated by the matching end-tag \"</%2>\".") \
    X(XmlOnlyWorksWithOneItemLists, 1086, "The %1 method only works on lists containing one item.") \
    X(XmlAssignmentToIndexedXmlNotAllowed, 1087, "Assignment to indexed XML is not allowed.") \
    X(XmlMarkupMustBeWellFormed, 1088, "The markup in the document following the root element must be well-formed.") \
    X(XmlAssignmentToMultiItemList, 1089, "Assignment to lists with more than one item is not supported.") \
    X(XmlMalformedElement, 1090, "XML parser failure: element is malformed.") \
    X(XmlUnterminatedCData, 1091, "XML parser failure: Unterminated CDATA section.") \
    X(XmlUnterminatedXmlDecl, 1092, "XML parser failure: Unterminated XML declaration.") \
    X(XmlUnterminatedDocTypeDecl, 1093, "XML parser failure: Unterminated DOCTYPE declaration.") \
    X(XmlUnterminatedComment, 1094, "XML parser failure: Unterminated comment.") \
    X(XmlUnterminatedAttribute, 1095, "XML parser failure: Unterminated attribute.") \
    X(XmlUnterminatedElement, 1096, "XML parser failure: Unterminated element.") \
    X(XmlUnterminatedProcessingInstruction, 1097, "XML parser failure: Unterminated processing instruction.") \
    X(XmlIllegalPrefixForNoNamespace, 1098, "Illegal prefix %1 for no namespace.") \
    X(RegExpFlagsArgument, 1100, "Cannot supply flags when constructing one RegExp from another.") \
    X(CannotVerifyWithUnknownScope, 1101, "Cannot verify method %1 with unknown scope.") \
    X(IllegalDefaultValue, 1102, "Illegal default value for type %1.") \
    X(CannotExtendFinalClass, 1103, "Class %1 cannot extend final base class.") \
    X(XmlDuplicateAttribute, 1104, "Attribute \"%1\" was already specified for element \"%2\".") \
    X(CorruptABC, 1107, "The ABC data is corrupt, attempt to read out of bounds.") \
    X(WrongBaseClass, 1108, "The OP_newclass opcode was used with the incorrect base class.") \
    X(DirectCallOfUnboundFunction, 1109, "Attempt to directly call unbound function %1 from method %2.") \
    X(CannotExtend, 1110, "%1 cannot extend %2.") \
    X(CannotImplement, 1111, "%1 cannot implement %2.") \
    X(CoerceArgumentCount, 1112, "Argument count mismatch on class coercion.  Expected 1, got %1.") \
    X(NewActivationWithoutFlag, 1113, "OP_newactivation used in method without NEED_ACTIVATION flag.") \
    X(GlobalSlotWithoutGlobalScope, 1114, "OP_getglobalslot or OP_setglobalslot used with no global scope.") \
    X(NamedNotAConstructor, 1115, "%1 is not a constructor.") \
    X(ApplyNeedsArray, 1116, "second argument to Function.prototype.apply must be an array.") \
    X(XmlInvalidName, 1117, "Invalid XML name: %1.") \
    X(XmlIllegalCyclicalLoop, 1118, "Illegal cyclical loop between nodes.") \
    X(DeleteSealed, 1120, "Cannot delete property %1 on %2.") \
    X(DuplicateMethodBody, 1121, "Method %1 has a duplicate method body.") \
    X(IllegalInterfaceMethodBody, 1122, "Interface method %1 has illegal method body.") \
    X(HasNext2NeedsDistinctRegisters, 1124, "OP_hasnext2 requires object and index to be distinct registers.") \
    X(IndexOutOfRange, 1125, "The index %1 is out of range %2.") \
    X(FixedVectorLength, 1126, "Cannot change the length of a fixed Vector.") \
    X(NotParameterized, 1127, "Type application attempted on a non-parameterized type.") \
    X(WrongTypeArgumentCount, 1128, "Incorrect number of type parameters for %1. Expected %2, got %3.") \
    X(ScriptTimeout, 1502, "A script has executed for longer than the default timeout period of 15 seconds.") \
    X(ScriptTerminated, 1503, "A script failed to exit after 30 seconds and was terminated.") \
    X(EndOfFile, 1504, "End of file.") \
    X(InvalidRange, 1506, "The specified range is invalid.") \
    X(NullArgumentError, 1507, "Argument %1 cannot be null.") \
    X(InvalidArgument, 1508, "The value specified for argument %1 is invalid.") \
    X(CallbackThisNotNull, 1510, "When the callback argument is a method of a class, the optional this argument must be null.") \
    X(IndexOutOfBounds, 2006, "The supplied index is out of bounds.") \
    X(NullArgument, 2007, "Parameter %1 must be non-null.") \
    X(InvalidEnumValue, 2008, "Parameter %1 must be one of the accepted values.") \
    X(EndOfFileEncountered, 2030, "End of file was encountered.") \
    X(DecompressionFailed, 2058, "There was an error decompressing the data.")

namespace errors {
#define OVRIK_VM_ERROR_NUMBER(name, number, text) inline constexpr int32_t k##name = number;
OVRIK_VM_ERRORS(OVRIK_VM_ERROR_NUMBER)
#undef OVRIK_VM_ERROR_NUMBER
} // namespace errors

struct ErrorMessage {
    int32_t id = 0;
    const char* text = nullptr;
};

// The numbers of the list that have a text, sorted, one entry per number.
std::span<const ErrorMessage> vmErrorMessages();

// The text template of a virtual-machine error number, or null when the table has none.
const char* vmErrorText(int32_t id);

// "Error #" and the decimal number, then ": " and `text` when `text` is not null.
std::string errorMessageTemplate(int32_t id, const char* text);

// Appends `templ` to `out` with each "%1" to "%N" (N = args.size(), at most 9) replaced
// by the matching argument; a missing (null) argument writes nothing. Every other
// character, a "%" not followed by such a digit included, is copied unchanged.
void substitutePlaceholders(std::string_view templ,
                            std::span<const std::optional<std::string_view>> args,
                            std::string& out);

} // namespace ovrik
