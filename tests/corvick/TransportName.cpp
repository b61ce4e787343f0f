// The entry points define the transport name in the plug-in; the in-process tests do it here.
namespace TransportPlugin {
extern const char* const transportName;
const char* const transportName = "RMCPP  transport";
}  // namespace TransportPlugin
