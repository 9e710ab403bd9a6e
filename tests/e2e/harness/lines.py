"""Lines the program prints that several tests wait for or count."""

JS_READY = "------ jsReady"
MENU_HOME = "on_menu_event--------home"
# A close from the window manager: the exit request carries no code.
EXIT_REQUEST = "RunEvent::ExitRequested-----------ExitRequested { code: None, api: ExitRequestApi(..) }"
