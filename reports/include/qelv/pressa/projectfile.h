#pragma once

// Report project files. A project file holds designed reports as XML:
//
//   <RaveProject>
//     <Param Name="...">value</Param>
//     <DataView Name="..." Connection="...">
//       <Field Kind="String|DateTime|Integer|Float|BCD" Name="..." FieldName="..." DisplayFormat="..."/>
//     </DataView>
//     <Report Name="...">
//       <Page Name="..." Width="8.27" Height="11.69">
//         <Region Name="..." Left=".." Top=".." Width=".." Height="..">
//           <Band Name="..." Height=".." PrintLoc="1" PrintOcc="3" Controller="BandName"> or
//           <DataBand Name="..." Height=".." DataView="...">
//             <Text .../> <DataText DataField="..." DataView="..."/> <CalcText .../>
//             <Memo .../> <DataMemo .../> <HLine .../> <VLine .../>
//
// Geometry is in inches; texts carry Font (a font description "Font:Arial;Size:10;Style:Bold"),
// Justify ("Left", "Center", "Right") and Truncate ("1"). Any other file is an empty project:
// configured list and form reports only add their own report to it.

#include "qelv/pressa/global.h"

#include <string>

namespace qelv::pressa {

class TRvProject;

// Opens the project and reads its reports and data views from the file. Throws ReportError for
// a project file that cannot be read or names an unknown component.
QELV_PRESSA_EXPORT void LoadProjectFile(TRvProject &project, const std::string &path);

} // namespace qelv::pressa
