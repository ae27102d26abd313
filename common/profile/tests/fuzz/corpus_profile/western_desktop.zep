[Farm]
FarmName=Demo Farm
Farmprotocol=HTTP/1.1
FarmHost=192.168.1.20:8080
FarmPort=8080
UserName=7A68616E6773616E
PassWord=6531306164633339343962613539616262653536653035376632306638383365
Auth_Type=0
Auth_Flag=0
SessionType=1
SessionID=SID00000315
DefaultAppID=APP00000007
SessionTTL=28800
CRC=5D41402ABC4B2A76
ClientDrvType=C1D2
ClientLogoURL=/images/logo.gif

[Session]
Shortcut=0
Hide_title=0
Delete_After_Read=0
Enable_SSL=0
Encrypt_level=2
Redirect_audio=1
Redirect_drive=1
Redirect_printer=1
Redirect_port=0
Redirect_usb=0
Redirect_clip=1
Wait_printer_create=0
Height=768
Width=1024
Color=16
Screen_FULL=3
App_protocol=RDP
Network_Protocol=TCP/IP
Proportion=80
ShareSession=1

[Application]
App_ID=APP00000007
App_name=Café Desktop
App_type_mode=1
Description=Full desktop
Maxed=0
x64=1

[Server]
Server_Address=192.168.1.31:3389
Server_Name=APPSRV01
Login_User=326255537436723539334558
Login_PassWord=3874336D527641517750633D
Login_domain=344A584E5231306F63413D3D
ZepShellPath=4OBxa+Q8ubmA+tLrjP3oxg+CekGjOUpW6X84qIaFSDkQutzJPw8flggOScBAf+HBgsMCuw==

[ProxySet]
