# Asks an X window to close as a window manager's close button does: a WM_DELETE_WINDOW client message.
# Usage: send_wm_delete.py DISPLAY WINDOW_ID
import sys

from Xlib import X, display, protocol

d = display.Display(sys.argv[1])
window = d.create_resource_object("window", int(sys.argv[2], 0))
protocols = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
if delete not in (window.get_wm_protocols() or []):
    sys.exit("the window does not accept WM_DELETE_WINDOW")
message = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(message, event_mask=X.NoEventMask)
d.sync()  # a round trip: the server has handled the request before this client goes away
