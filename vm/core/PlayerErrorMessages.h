// The player's error-message table: the numbered errors that the player and its API
// classes raise, beside the virtual machine's own in ErrorMessages.h.
//
// The numbers are the player's (2000 to 3503) and never one of the machine's list; the
// player's core looks a number up here first and falls back on the machine's table. A
// text is a template whose "%1" to "%6" the player's thrower replaces by its arguments;
// it is shown only when the core has a debugger object, as for the machine's errors.
#pragma once

#include "vm/core/ErrorMessages.h"

#include <cstdint>
#include <span>

namespace ovrik {

// Every numbered error of the player, sorted by number: X(name, number, text). A null
// text is a number raised without a text of its own; its message stays the bare
// "Error #N". Throwers and reporters use the names, as `errors::k<name>`.
#define OVRIK_PLAYER_ERRORS(X) \
    X(NoSecurityContext, 2000, "No active security context.") \
    X(TooFewArguments, 2001, "Too few arguments were specified; got %1, %2 expected.") \
    X(InvalidSocket, 2002, "Operation attempted on invalid socket.") \
    X(InvalidSocketPort, 2003, "Invalid socket port number specified.") \
    X(InvalidParameter, 2004, "One of the parameters is invalid.") \
    X(ParameterWrongType, 2005, "Parameter %1 is of the incorrect type. Should be type %2.") \
    X(TextFieldHasStyleSheet, 2009, "This method cannot be used on a text field with a style sheet.") \
    X(LocalFileSocketDenied, 2010, "Local-with-filesystem SWF files are not permitted to use sockets.") \
    X(CantInstantiate, 2012, "%1 class cannot be instantiated.") \
    X(AuthoringOnly, 2013, "Feature can only be used in Vello Authoring.") \
    X(FeatureNotAvailable, 2014, "Feature is not available at this time.") \
    X(InvalidBitmapData, 2015, "Invalid BitmapData.") \
    X(ExitOnlyInStandalone, 2018, "System.exit is only available in the standalone Vello Player.") \
    X(SymbolClassNotDisplayObject, 2022, "Class %1 must inherit from DisplayObject to link to a symbol.") \
    X(RootClassNotSprite, 2023, "Class %1 must inherit from Sprite to link to the root.") \
    X(AddChildToItself, 2024, "An object cannot be added as a child of itself.") \
    X(NotAChildOfCaller, 2025, "The supplied DisplayObject must be a child of the caller.") \
    X(NavigateToUrlFailed, 2026, "An error occurred navigating to the URL %1.") \
    X(ParameterNegative, 2027, "Parameter %1 must be a non-negative number; got %2.") \
    X(LocalFileInternetDenied, 2028, "Local-with-filesystem SWF file %1 cannot access Internet URL %2.") \
    X(UrlStreamNotOpen, 2029, "This URLStream object does not have a stream opened.") \
    X(SocketError, 2031, "Socket Error.") \
    X(StreamError, 2032, "Stream Error.") \
    X(InvalidDigest, 2034, "An invalid digest was supplied.") \
    X(UrlNotFound, 2035, "URL Not Found.") \
    X(LoadNeverCompleted, 2036, "Load Never Completed.") \
    X(CallOutOfSequence, 2037, "Functions called in incorrect sequence, or earlier call was unsuccessful.") \
    X(FileIoError, 2038, "File I/O Error.") \
    X(InvalidRemoteUrlProtocol, 2039, "Invalid remote URL protocol. The remote URL protocol must be HTTP or HTTPS.") \
    X(BrowseSessionActive, 2041, "Only one file browsing session may be performed at a time.") \
    X(DigestNotSupported, 2042, "The digest property is not supported by this load operation.") \
    X(UnhandledEvent, 2044, "Unhandled %1:.") \
    X(SandboxObjectAccessDenied, 2047, "Security sandbox violation: %1: %2 cannot access %3.") \
    X(SandboxLoadDataDenied, 2048, "Security sandbox violation: %1 cannot load data from %2.") \
    X(SandboxUploadDenied, 2049, "Security sandbox violation: %1 cannot upload data to %2.") \
    X(SandboxScriptingUrlDenied, 2051, "Security sandbox violation: %1 cannot evaluate scripting URLs within %2 (allowScriptAccess is %3). Attempted URL was %4.") \
    X(ExactSettingsLocked, 2054, "The value of Security.exactSettings cannot be changed after it has been used.") \
    X(PrintJobStartFailed, 2055, "The print job could not be started.") \
    X(PrintJobSendFailed, 2056, "The print job could not be sent to the printer.") \
    X(PrintJobAddPageFailed, 2057, "The page could not be added to the print job.") \
    X(SandboxCallbackOverwriteDenied, 2059, "Security sandbox violation: %1 cannot overwrite an ExternalInterface callback added by %2.") \
    X(SandboxExternalInterfaceDenied, 2060, "Security sandbox violation: ExternalInterface caller %1 cannot access %2.") \
    X(TimerDelayOutOfRange, 2066, "The Timer delay specified is out of range.") \
    X(ExternalInterfaceUnavailable, 2067, "The ExternalInterface is not available in this container. ExternalInterface requires Internet Explorer ActiveX, Firefox, Mozilla 1.7.5 and greater, or other browsers that support NPRuntime.") \
    X(InvalidSound, 2068, "Invalid sound.") \
    X(LoaderMethodNotImplemented, 2069, "The Loader class does not implement this method.") \
    X(SandboxStageDenied, 2070, "Security sandbox violation: caller %1 cannot access Stage owned by %2.") \
    X(StageMemberNotImplemented, 2071, "The Stage class does not implement this property or method.") \
    X(FilterInputInvalid, 2077, "This filter operation cannot be performed with the specified input parameters.") \
    X(TimelineNameReadOnly, 2078, "The name property of a Timeline-placed object cannot be modified.") \
    X(BitmapClassNotDefineBits, 2079, "Classes derived from Bitmap can only be associated with defineBits characters (bitmaps).") \
    X(ParameterEmptyString, 2085, "Parameter %1 must be non-empty string.") \
    X(FileReferenceProhibited, 2086, "A setting in the bks.cfg file prohibits this FileReference request.") \
    X(DownloadNameProhibited, 2087, "The FileReference.download() file name contains prohibited characters.") \
    X(ProxyGetPropertyNotImplemented, 2088, "The Proxy class does not implement getProperty. It must be overridden by a subclass.") \
    X(ProxySetPropertyNotImplemented, 2089, "The Proxy class does not implement setProperty. It must be overridden by a subclass.") \
    X(ProxyCallPropertyNotImplemented, 2090, "The Proxy class does not implement callProperty. It must be overridden by a subclass.") \
    X(ProxyHasPropertyNotImplemented, 2091, "The Proxy class does not implement hasProperty. It must be overridden by a subclass.") \
    X(ProxyDeletePropertyNotImplemented, 2092, "The Proxy class does not implement deleteProperty. It must be overridden by a subclass.") \
    X(ProxyGetDescendantsNotImplemented, 2093, "The Proxy class does not implement getDescendants. It must be overridden by a subclass.") \
    X(EventDispatchRecursion, 2094, "Event dispatch recursion overflow.") \
    X(CallbackInvokeFailed, 2095, "%1 was unable to invoke callback %2.") \
    X(RequestHeaderForbidden, 2096, "The HTTP request header %1 cannot be set via ActionScript.") \
    X(FileFilterArrayInvalid, 2097, "The FileFilter Array is not in the correct format.") \
    X(LoadingObjectNotSwf, 2098, "The loading object is not a .swf file, you cannot request SWF properties from it.") \
    X(LoadingObjectNotLoaded, 2099, "The loading object is not sufficiently loaded to provide this information.") \
    X(LoadBytesEmpty, 2100, "The ByteArray parameter in Loader.loadBytes() must have length greater than 0.") \
    X(UrlVariablesDecodeFailed, 2101, "The String passed to URLVariables.decode() must be a URL-encoded query string containing name/value pairs.") \
    X(XmlNodeBeforeNotChild, 2102, "The before XMLNode parameter must be a child of the caller.") \
    X(XmlNodeRecursion, 2103, "XML recursion failure: new child would create infinite loop.") \
    X(ProxyNextNameIndexNotImplemented, 2105, "The Proxy class does not implement nextNameIndex. It must be overridden by a subclass.") \
    X(ProxyNextNameNotImplemented, 2106, "The Proxy class does not implement nextName. It must be overridden by a subclass.") \
    X(ProxyNextValueNotImplemented, 2107, "The Proxy class does not implement nextValue. It must be overridden by a subclass.") \
    X(SceneNotFound, 2108, "Scene %1 was not found.") \
    X(FrameLabelNotFound, 2109, "Frame label %1 not found in scene %2.") \
    X(DisableAvm1LoadingDenied, 2110, "The value of Security.disableAVM1Loading cannot be set unless the caller can access the stage and is in an ActionScript 3.0 SWF file.") \
    X(Avm1LoadingBlocked, 2111, "Security.disableAVM1Loading is true so the current load of the ActionScript 1.0/2.0 SWF file has been blocked.") \
    X(ApplicationDomainDisallowed, 2112, "Provided parameter LoaderContext.ApplicationDomain is from a disallowed domain.") \
    X(SecurityDomainDisallowed, 2113, "Provided parameter LoaderContext.SecurityDomain is from a disallowed domain.") \
    X(ParameterMustBeNull, 2114, "Parameter %1 must be null.") \
    X(ParameterMustBeFalse, 2115, "Parameter %1 must be false.") \
    X(LoaderInfoMethodNotImplemented, 2118, "The LoaderInfo class does not implement this method.") \
    X(SandboxApplicationDomainDenied, 2119, "Security sandbox violation: caller %1 cannot access LoaderInfo.applicationDomain owned by %2.") \
    X(SandboxAccessDeniedAllowDomain, 2121, "Security sandbox violation: %1: %2 cannot access %3. This may be worked around by calling Security.allowDomain.") \
    X(SandboxAccessDeniedPolicyFileUnchecked, 2122, "Security sandbox violation: %1: %2 cannot access %3. A policy file is required, but the checkPolicyFile flag was not set when this media was loaded.") \
    X(SandboxAccessDeniedNoPolicyFile, 2123, "Security sandbox violation: %1: %2 cannot access %3. No policy files granted access.") \
    X(UnknownFileType, 2124, "Loaded file is an unknown type.") \
    X(ImportGenerationMismatch, 2125, nullptr) \
    X(NetConnectionNotConnected, 2126, "NetConnection object must be connected.") \
    X(PostDataByteArray, 2127, "FileReference POST data cannot be type ByteArray.") \
    X(ConnectionFailed, 2129, "Connection to %1 failed.") \
    X(SharedObjectFlushFailed, 2130, "Unable to flush SharedObject.") \
    X(DefinitionNotFound, 2131, "Definition %1 cannot be found.") \
    X(ConnectInNetStatusHandler, 2132, "NetConnection.connect cannot be called from a netStatus event handler.") \
    X(CallbackNotRegistered, 2133, "Callback %1 is not registered.") \
    X(SharedObjectCreateFailed, 2134, "Cannot create SharedObject.") \
    X(InvalidSwf, 2136, "The SWF file %1 contains invalid data.") \
    X(SandboxNavigateWindowDenied, 2137, "Security sandbox violation: %1 cannot navigate window %2 within %3 (allowScriptAccess is %4). Attempted URL was %5.") \
    X(RichTextXmlInvalid, 2138, "Rich text XML could not be parsed.") \
    X(SharedObjectConnectFailed, 2139, "SharedObject could not connect.") \
    X(SandboxLocalLoadDenied, 2140, "Security sandbox violation: %1 cannot load %2. Local-with-filesystem and local-with-networking SWF files cannot load each other.") \
    X(SandboxLocalSecurityDomain, 2142, "Security sandbox violation: local SWF files cannot use the LoaderContext.securityDomain property. %1 was attempting to load %2.") \
    X(AccRoleNotOverridden, 2143, "AccessibilityImplementation.get_accRole() must be overridden from its default.") \
    X(AccStateNotOverridden, 2144, "AccessibilityImplementation.get_accState() must be overridden from its default.") \
    X(RequestHeadersTooLong, 2145, "Cumulative length of requestHeaders must be less than 8192 characters.") \
    X(SandboxNetworkingDenied, 2146, "Security sandbox violation: %1 cannot call %2 because the HTML/container parameter allowNetworking has the value %3.") \
    X(ForbiddenProtocol, 2147, "Forbidden protocol in URL %1.") \
    X(LocalResourceDenied, 2148, "SWF file %1 cannot access local resource %2. Only local-with-filesystem and trusted local SWF files may access local resources.") \
    X(SandboxFscommandDenied, 2149, "Security sandbox violation: %1 cannot make fscommand calls to %2 (allowScriptAccess is %3).") \
    X(AddChildToDescendant, 2150, "An object cannot be added as a child to one of it's children (or children's children, etc.).") \
    X(FullScreenSettingsVisible, 2151, "You cannot enter full screen mode when the settings dialog is visible.") \
    X(FullScreenNotAllowed, 2152, "Full screen mode is not allowed.") \
    X(RequestHeadersInvalid, 2153, "The URLRequest.requestHeaders array must contain only non-NULL URLRequestHeader objects.") \
    X(InvalidNetStream, 2154, "The NetStream Object is invalid.  This may be due to a failed NetConnection.") \
    X(PortProtocolDenied, 2156, "Port %1 may not be accessed using protocol %2. Calling SWF was %3.") \
    X(AsfunctionRejected, 2157, "Rejecting URL %1 because the 'asfunction:' protocol may only be used for link targets, not for networking APIs.") \
    X(InvalidNetConnection, 2158, "The NetConnection Object is invalid.  This may be due to a dropped NetConnection.") \
    X(InvalidSharedObject, 2159, "The SharedObject Object is invalid.") \
    X(InvalidTextLine, 2160, "The TextLine is INVALID and cannot be used to access the current state of the TextBlock.") \
    X(TextLayoutFailed, 2161, "An internal error occured while laying out the text.") \
    X(BrowserScriptingDenied, 2169, "The method %1 may not be used for browser scripting.  The URL %2 requested by %3 is being ignored.  If you intend to call browser script, use navigateToURL instead.") \
    X(SandboxHeadersDenied, 2170, "Security sandbox violation: %1 cannot send HTTP headers to %2.") \
    X(ShaderWithoutByteCode, 2171, "The Shader object contains no byte code to execute.") \
    X(ShaderJobRunning, 2172, "The ShaderJob is already running or finished.") \
    X(NotExternalizable, 2173, "Unable to read object in stream.  The class %1 does not implement vello.utils.IExternalizable but is aliased to an externalizable class.") \
    X(FileReferenceBusy, 2174, "Only one download, upload, load or save operation can be active at a time on each FileReference.") \
    X(NullElementFormat, 2175, "One or more elements of the content of the TextBlock has a null ElementFormat.") \
    X(UserInteractionRequired, 2176, "Certain actions, such as those that display a pop-up window, may only be invoked upon user interaction, for example by a mouse click or button press.") \
    X(ClipboardReadOutsidePaste, 2179, "The Clipboard.generalClipboard object may only be read while processing a vello.events.Event.PASTE event.") \
    X(Avm1ContentMoved, 2180, "It is illegal to move AVM1 content (AS1 or AS2) to a different part of the displayList when it has been loaded into AVM2 (AS3) content.") \
    X(TextLineMemberNotImplemented, 2181, "The TextLine class does not implement this property or method.") \
    X(InvalidFieldOfView, 2182, "Invalid fieldOfView value.  The value must be greater than 0 and less than 180.") \
    X(ZeroScale, 2183, "Scale values must not be zero.") \
    X(ElementFormatLocked, 2184, "The ElementFormat object is locked and cannot be modified.") \
    X(FontDescriptionLocked, 2185, "The FontDescription object is locked and cannot be modified.") \
    X(InvalidFocalLength, 2186, "Invalid focalLength %1.") \
    X(InvalidOrientationStyle, 2187, "Invalid orientation style %1.  Value must be one of 'Orientation3D.EULER_ANGLES', 'Orientation3D.AXIS_ANGLE', or 'Orientation3D.QUATERNION'.") \
    X(MatrixNotInvertible, 2188, "Invalid raw matrix. Matrix must be invertible.") \
    X(Matrix3DShared, 2189, "A Matrix3D can not be assigned to more than one DisplayObject.") \
    X(ContentDispositionAttachment, 2190, "The attempted load of %1 failed as it had a Content-Disposition of attachment set.") \
    X(ClipboardWriteWithoutInteraction, 2191, "The Clipboard.generalClipboard object may only be written to as the result of user interaction, for example by a mouse click or button press.") \
    X(UnpairedSurrogate, 2192, "An unpaired Unicode surrogate was encountered in the input.") \
    X(SandboxAccessDenied, 2193, "Security sandbox violation: %1: %2 cannot access %3.") \
    X(ParameterIsLoader, 2194, "Parameter %1 cannot be a Loader.") \
    X(LoaderCallFailed, 2195, "Error thrown as Loader called %1.") \
    X(ParameterNotStringValues, 2196, "Parameter %1 must be an Object with only String values.") \
    X(IllegalPathName, 3000, "Illegal path name.") \
    X(FileAccessDenied, 3001, "File or directory access denied.") \
    X(FileNotFound, 3003, "File or directory does not exist.") \
    X(InsufficientFileSpace, 3004, "Insufficient file space.") \
    X(InsufficientSystemResources, 3005, "Insufficient system resources.") \
    X(NotAFile, 3006, "Not a file.") \
    X(NotADirectory, 3007, "Not a directory.") \
    X(ReadOnlyMedia, 3008, "Read-only or write-protected media.") \
    X(DirectoryNotEmpty, 3010, "Directory is not empty.") \
    X(DestinationExists, 3011, "Move or copy destination already exists.") \
    X(CannotDeleteFile, 3012, "Cannot delete file or directory.") \
    X(FileInUse, 3013, "File or directory is in use.") \
    X(OverwriteContainingDirectory, 3014, "Cannot copy or move a file or directory to overwrite a containing directory.") \
    X(LoadBytesCodeNotPermitted, 3015, "Loader.loadBytes() is not permitted to load content with executable code.") \
    X(DatabaseAlreadyOpen, 3101, "Database connection is already open.") \
    X(InvalidNameArgument, 3102, "Name argument specified was invalid. It must not be null or empty.") \
    X(OpenTransaction, 3103, "Operation cannot be performed while there is an open transaction on this connection.") \
    X(ConnectionNotOpen, 3104, "A SQLConnection must be open to perform this operation.") \
    X(NoOpenTransaction, 3105, "Operation is only allowed if a connection has an open transaction.") \
    X(StatementExecutingChange, 3106, "Property cannot be changed while SQLStatement.executing is true.") \
    X(ResultComplete, 3107, "%1 may not be called unless SQLResult.complete is false.") \
    X(StatementTextNotSet, 3108, "Operation is not permitted when the SQLStatement.text property is not set.") \
    X(StatementConnectionNotSet, 3109, "Operation is not permitted when the SQLStatement.sqlConnection property is not set.") \
    X(StatementExecuting, 3110, "Operation cannot be performed while SQLStatement.executing is true.") \
    X(InvalidSchemaType, 3111, "An invalid schema type was specified.") \
    X(InvalidLockType, 3112, "An invalid transaction lock type was specified.") \
    X(NotAFileReference, 3113, "Reference specified is not of type File.") \
    X(InvalidOpenMode, 3114, "An invalid open mode was specified.") \
    X(SqlError, 3115, "SQL Error.") \
    X(SqlInternalLogicError, 3116, "An internal logic error occurred.") \
    X(SqlAccessDenied, 3117, "Access permission denied.") \
    X(SqlAborted, 3118, "Operation aborted.") \
    X(DatabaseLocked, 3119, "Database file is currently locked.") \
    X(TableLocked, 3120, "Table is locked.") \
    X(SqlOutOfMemory, 3121, "Out of memory.") \
    X(DatabaseReadOnly, 3122, "Attempt to write a readonly database.") \
    X(DatabaseMalformed, 3123, "Database disk image is malformed.") \
    X(DatabaseFull, 3124, "Insertion failed because database is full.") \
    X(DatabaseCantOpen, 3125, "Unable to open the database file.") \
    X(DatabaseLockProtocol, 3126, "Database lock protocol error.") \
    X(DatabaseEmpty, 3127, "Database is empty.") \
    X(SqlDiskIoError, 3128, "Disk I/O error occurred.") \
    X(SchemaChanged, 3129, "The database schema changed.") \
    X(RowTooBig, 3130, "Too much data for one row of a table.") \
    X(ConstraintViolation, 3131, "Abort due to constraint violation.") \
    X(DataTypeMismatch, 3132, "Data type mismatch.") \
    X(SqlInternalError, 3133, "An internal error occurred.") \
    X(SqlFeatureNotSupported, 3134, "Feature not supported on this operating system.") \
    X(SqlAuthorizationDenied, 3135, "Authorization denied.") \
    X(AuxiliaryDatabaseFormat, 3136, "Auxiliary database format error.") \
    X(ParameterIndexOutOfRange, 3137, "An index specified for a parameter was out of range.") \
    X(NotADatabase, 3138, "File opened is not a database file.") \
    X(InvalidPageSize, 3139, "The page size specified was not valid for this operation.") \
    X(InvalidEncryptionKeySize, 3140, "The encryption key size specified was not valid for this operation. Keys must be exactly 16 bytes in length") \
    X(UnsupportedDatabaseConfiguration, 3141, "The requested database configuration is not supported.") \
    X(CannotReencrypt, 3143, "Unencrypted databases may not be reencrypted.") \
    X(WindowClosed, 3200, "Cannot perform operation on closed window.") \
    X(ApplicationSandboxOnly, 3205, "Only application-sandbox content can access this feature.") \
    X(LoaderInfoPropertyDenied, 3206, "Caller %1 cannot set LoaderInfo property %2.") \
    X(NotInApplicationSandbox, 3207, "Application-sandbox content cannot access this feature.") \
    X(NativeProcessNotRunning, 3212, "Cannot perform operation on a NativeProcess that is not running.") \
    X(NativeProcessRunning, 3213, "Cannot perform operation on a NativeProcess that is already running.") \
    X(InvalidExecutable, 3214, "NativeProcessStartupInfo.executable does not specify a valid executable file.") \
    X(InvalidWorkingDirectory, 3215, "NativeProcessStartupInfo.workingDirectory does not specify a valid directory.") \
    X(NativeProcessWriteFailed, 3218, "Error while writing data to NativeProcess.standardInput.") \
    X(NativeProcessStartFailed, 3219, "The NativeProcess could not be started. '%1'") \
    X(CodeImportNotAllowed, 3226, "Cannot import a SWF file when LoaderContext.allowCodeImport is false.") \
    X(BrowseUnsupported, 3230, "The browse operation is unsupported.")

namespace errors {
#define OVRIK_PLAYER_ERROR_NUMBER(name, number, text) inline constexpr int32_t k##name = number;
OVRIK_PLAYER_ERRORS(OVRIK_PLAYER_ERROR_NUMBER)
#undef OVRIK_PLAYER_ERROR_NUMBER
} // namespace errors

// The message languages of the player's table, by index: its texts are in "en" only.
inline constexpr const char* kPlayerMessageLanguages[] = {"en"};

// The numbers of the player's list that have a text, sorted, one entry per number.
std::span<const ErrorMessage> playerErrorMessages();

// The text template of a player error number in the message language `language` (an
// index of kPlayerMessageLanguages), or null when the table has none.
const char* playerErrorText(int32_t id, int32_t language);

} // namespace ovrik
